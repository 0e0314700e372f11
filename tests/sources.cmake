# The unit tests' sources: those of the code every system builds, run in
# every build (the Windows build's under wine), and those of the POSIX
# platform and of the name rules only a POSIX system has.
set(PELDRA_PORTABLE_TESTS
  tests/format/record_formatter_test.cpp
  tests/format/line_reader_test.cpp
  tests/format/ascii_text_test.cpp
  tests/format/ascii_iconv_test.cpp
  tests/format/record_writer_test.cpp
  tests/run/command_tail_test.cpp
  tests/run/destination_name_test.cpp
  tests/run/failure_report_test.cpp
  tests/console/stream_test.cpp
  tests/console/screen_test.cpp
  tests/console/keys_test.cpp
  tests/console/progress_bar_test.cpp
  tests/console/events_test.cpp
  tests/platform/file_contract_test.cpp
  tests/platform/glyphs_test.cpp
  tests/platform/windows/utf16_test.cpp
  tests/platform/windows/names_test.cpp
  tests/platform/windows/console_keys_test.cpp
)
set(PELDRA_POSIX_TESTS
  tests/format/file_names_test.cpp
  tests/platform/posix/keys_test.cpp
  tests/platform/posix/terminal_test.cpp
  tests/platform/posix/screen_driver_test.cpp
  tests/platform/posix/file_test.cpp
  tests/platform/posix/terminal_restore_test.cpp
  tests/platform/posix/termios_recipe_test.cpp
)
