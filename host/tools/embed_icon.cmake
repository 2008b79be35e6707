# Writes a C++ source holding the raw RGBA bytes of the default window icon.
#   cmake -DIN=<icon.rgba> -DOUT=<out.cpp> -P embed_icon.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" n)
math(EXPR bytes "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE "${OUT}" "// Generated from the project's icon; do not edit.\n#include <cstdint>\n#include <span>\nnamespace nolt {\nnamespace { const std::uint8_t kIcon[] = {${body}}; }\nstd::span<const std::uint8_t> default_icon_pixels() { return {kIcon, ${bytes}}; }\n}  // namespace nolt\n")
