/* The firmware's writable data gathered in two output sections of their own
   in each test program, so that the board fixture can put every firmware
   global back as the start routine leaves it (see board_fixture.cpp). Added
   to the default linker script. */
SECTIONS
{
  .kv_firmware_data :
  {
    __kv_firmware_data_start = .;
    *libkv_core.a:*(.data .data.rel .data.rel.local)
    *libkv_gui.a:*(.data .data.rel .data.rel.local)
    *libkv_storage.a:*(.data .data.rel .data.rel.local)
    *libkv_ui.a:*(.data .data.rel .data.rel.local)
    *libkv_engine.a:*(.data .data.rel .data.rel.local)
    *libkv_efis.a:*(.data .data.rel .data.rel.local)
    *libkv_net.a:*(.data .data.rel .data.rel.local)
    *libkv_nav.a:*(.data .data.rel .data.rel.local)
    *libkv_setup.a:*(.data .data.rel .data.rel.local)
    *libkv_map.a:*(.data .data.rel .data.rel.local)
    *libkv_wx.a:*(.data .data.rel .data.rel.local)
    __kv_firmware_data_end = .;
  }
}
INSERT AFTER .data;

SECTIONS
{
  .kv_firmware_bss (NOLOAD) :
  {
    __kv_firmware_bss_start = .;
    *libkv_core.a:*(.bss)
    *libkv_gui.a:*(.bss)
    *libkv_storage.a:*(.bss)
    *libkv_ui.a:*(.bss)
    *libkv_engine.a:*(.bss)
    *libkv_efis.a:*(.bss)
    *libkv_net.a:*(.bss)
    *libkv_nav.a:*(.bss)
    *libkv_setup.a:*(.bss)
    *libkv_map.a:*(.bss)
    *libkv_wx.a:*(.bss)
    __kv_firmware_bss_end = .;
  }
}
INSERT AFTER .bss;
