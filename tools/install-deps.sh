#!/bin/sh
# Installs distribution packages, only those missing, in three sets:
#   install-deps.sh run    what building and running kv5100 needs (make run)
#   install-deps.sh tools  run, plus the map card, GPS track and card image tools
#   install-deps.sh test   everything the test suite uses (make test; the default)
set -e
RUN="cmake make g++ pkg-config libpng-dev libsdl2-dev zlib1g-dev liblzf-dev"
TOOLS="$RUN python3 python3-pil liblzf1 dosfstools mtools fdisk gpsbabel sox"
TEST="$TOOLS libgtest-dev libbenchmark-dev socat python3-ppmd 7zip iproute2 iputils-arping iputils-ping tcpdump python3-scapy tftp-hpa tftpd-hpa srecord xvfb xdotool"
case ${1:-test} in
run) PKGS=$RUN ;;
tools) PKGS=$TOOLS ;;
test) PKGS=$TEST ;;
*) echo "usage: install-deps.sh [run|tools|test]" >&2; exit 2 ;;
esac
missing=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -qq >/dev/null
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing >/dev/null
# The tests run only tftpd-hpa's in.tftpd, inside their own network namespace;
# the package's daemon must not listen on this machine's network.
case " $missing " in
*" tftpd-hpa "*)
  if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now tftpd-hpa >/dev/null 2>&1 || true
  else
    $SUDO service tftpd-hpa stop >/dev/null 2>&1 || true
    $SUDO update-rc.d tftpd-hpa disable >/dev/null 2>&1 || true
  fi ;;
esac
