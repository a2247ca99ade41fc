// Single-byte text of show files: the Windows-1252 code page of the platform the format comes
// from, converted to and from the program's Unicode (UTF-8 strings, UTF-32 scene texts).
#pragma once

#include <optional>
#include <string>

namespace corva {

// The Unicode character of a Windows-1252 byte. The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the same number, as the
// platform's own conversion does, so that every byte converts both ways.
char32_t Cp1252ToUnicode(uint8_t b);
// The byte of a character, or none when the code page has no byte for it (and for NUL).
std::optional<uint8_t> UnicodeToCp1252(char32_t c);

// UTF-32 text as Windows-1252 bytes; none when some character does not fit.
std::optional<std::string> EncodeCp1252(const std::u32string& text);
std::u32string DecodeCp1252(const std::string& bytes);

// Names (files, projectors, drivers, fonts, remarks) are UTF-8 in the program. A name that fits
// the code page is stored in it; one that does not is stored as its UTF-8 bytes, which the reader
// tells apart: bytes that form valid UTF-8 with a character the code page cannot hold were
// written that way.
std::string NameToFile(const std::string& utf8);
std::string NameFromFile(const std::string& bytes);

std::string Utf32ToUtf8(const std::u32string& s);
// Invalid sequences become U+FFFD.
std::u32string Utf8ToUtf32(const std::string& s);

} // namespace corva
