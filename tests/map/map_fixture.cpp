/*
 * Gives each test a simulated board with a generated map card in its slot. SetUp makes a fresh
 * temporary directory, and MakeCardWith runs the card generator and the image script into it
 * through MadeOnce, then opens the image and mounts it. Manifest answers questions about the
 * generator's manifest.json from a table filled once per card. The table is built by flattening
 * the manifest with Python, and expressions it lacks are handed to Python directly.
 */
#include "map_fixture.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include "core/syslog.h"
#include "gui/gui.h"
#include "storage/flash.h"
#include "storage/sdcard.h"
#include "support/shell.h"

void MapCardTest::SetUp() {
    BoardTest::SetUp();
    // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array rather than a
    // pointer to a literal.
    char dir[] = "/tmp/kvmapXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    GUI_Init();   // the loads pop up "LOADING..."
    SysLogOpen();
}

void MapCardTest::TearDown() {
    BoardTest::TearDown();
    // Removes the directory with everything generated into it: card image, files and the flatten
    // script.
    RunCommand("rm -rf " + dir_);
}

void MapCardTest::MakeCardWith(const std::string& args, const std::string& onlyFiles) {
    const std::string tools = KV_TOOLS_DIR;
    // Emptying the table makes the next Manifest call flatten this card's manifest instead of
    // answering from the previous card's.
    manifest_.clear();
    // The generator's files and the card image made of them, once per
    // arguments for the whole build: the chart pages alone take seconds.
    const std::string files = onlyFiles.empty()
        ? "$(/usr/bin/python3 -c \"import json; print(' '.join(json.load(open('$OUT/files/manifest.json'))['written']))\")"
        : onlyFiles;
    // Each file becomes a name=name argument of the image script; with no onlyFiles, the list is
    // the manifest's 'written' entries, substituted by the shell after the generator has run.
    const CommandResult r = MadeOnce(
        "/usr/bin/python3 " + tools + "/make-map-card.py $OUT/files " + args + " && cd $OUT/files && MTOOLS_SKIP_CHECK=1 sh " +
            tools + "/make-sd-image.sh $OUT/card.img --fat 16 $(for f in " + files + "; do printf '%s=%s ' $f $f; done)",
        {tools + "/make-map-card.py", tools + "/make-sd-image.sh"}, dir_);
    // On failure the message carries the commands' output.
    ASSERT_EQ(r.status, 0) << r.out;
    // The image must be open before Insert, which mounts it.
    ASSERT_TRUE(board().mmc().card().OpenImage((dir_ + "/card.img").c_str()));
    Insert();
}

void MapCardTest::MakeCard(const std::string& args) { MakeCardWith(args, ""); }

void MapCardTest::Insert() {
    ASSERT_TRUE(board().mmc().Insert());
    MountSDCard();
    ASSERT_EQ(G_SDCard.nState, kSdMounted);
}

void MapCardTest::Remove() {
    board().mmc().Remove();
    // Polling after removal lets the card state follow the empty slot.
    PollSDCard();
}

// Every node of the manifest as "expression \x1f value \x1e", as print() would show it.
static const char kFlatten[] = R"PY(import json, sys
m = json.load(open(sys.argv[1]))
def walk(v, key):
    if isinstance(v, dict):
        for k, x in v.items(): walk(x, key + "[%r]" % k)
    elif isinstance(v, list):
        sys.stdout.write("len(%s)\x1f%d\x1e" % (key, len(v)))
        for i, x in enumerate(v): walk(x, key + "[%d]" % i)
    sys.stdout.write("%s\x1f%s\x1e" % (key, v))
walk(m, "m")
)PY";

// For {"a":[{"b":3}]} the flatten script yields "len(m['a'])" → "1" and "m['a'][0]['b']" → "3",
// plus each container's own printout. Keys come from %r, so only single-quoted spellings hit the
// table.
std::string MapCardTest::Manifest(const std::string& expr) {
    if (manifest_.empty()) {
        const std::string script = dir_ + "/flatten.py";
        FILE* f = std::fopen(script.c_str(), "w");
        if (f) {
            std::fputs(kFlatten, f);
            std::fclose(f);
        }
        const std::string flat = RunCommand("/usr/bin/python3 " + script + " " + dir_ + "/files/manifest.json").out;
        for (size_t at = 0; at < flat.size();) {
            const size_t sep = flat.find('\x1f', at), end = flat.find('\x1e', at);
            // A malformed record ends the parse; expressions it would have held fall through to
            // Python below.
            if (sep == std::string::npos || end == std::string::npos || sep > end) break;
            manifest_[flat.substr(at, sep - at)] = flat.substr(sep + 1, end - sep - 1);
            at = end + 1;
        }
    }
    if (const auto it = manifest_.find(expr); it != manifest_.end()) return it->second;
    CommandResult r = RunCommand("/usr/bin/python3 -c \"import json; m = json.load(open('" + dir_ +
                                 "/files/manifest.json')); print(" + expr + ")\"");
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // A miss is cached too, so each expression runs Python at most once per card.
    return manifest_[expr] = out;
}

std::string MapCardTest::Log() { return SysLogInUseText(); }
