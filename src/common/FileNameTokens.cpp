#include "common/FileNameTokens.h"

namespace FileNameTokens {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A byte of a UTF-8 character beyond ASCII counts as a letter: "Maß/D.txt" is a folder too.
bool IsLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

bool IsLetter(char c, std::string_view sLetters) { return sLetters.find(Upper(c)) != std::string_view::npos; }

} // namespace

bool IsTokenAt(std::string_view sText, std::size_t i, std::string_view sLetters) {
    if (i + 1 >= sText.size() || sText[i] != '/' || !IsLetter(sText[i + 1], sLetters)) return false;
    if (i + 2 < sText.size() && IsLetterOrDigit(sText[i + 2])) return false;
    // Back over the tokens right in front ("/Y/M" in "/Y/M/D"): each is followed by this "/", so
    // it is a token as the first of them is.
    while (i >= 2 && sText[i - 2] == '/' && IsLetter(sText[i - 1], sLetters)) i -= 2;
    return i == 0 || !IsLetterOrDigit(sText[i - 1]);
}

} // namespace FileNameTokens
