#include "common/FileNameTokens.h"

#include <algorithm>

namespace FileNameTokens {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A byte of a UTF-8 character beyond ASCII counts as a letter: "Maß/D.txt" is a folder too.
bool IsLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (Upper(c) >= 'A' && Upper(c) <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
}

bool IsLetter(char c, std::string_view sLetters) { return sLetters.find(Upper(c)) != std::string_view::npos; }

// Whether the part of a name in front of a "/" names a folder.
bool NamesFolder(std::string_view sPart) {
    if (sPart.empty()) return false;
    const char cLast = sPart.back();
    return IsLetterOrDigit(cLast) || cLast == ')' || cLast == ']' || sPart == "." || sPart == ".." ||
           std::all_of(sPart.begin(), sPart.end(), [](char c) { return c == '_'; });
}

} // namespace

eSlash SlashAt(std::string_view sText, std::size_t i, std::string_view sLetters) {
    if (i >= sText.size() || sText[i] != '/') return eSlash::None;
    const char cNext = i + 1 < sText.size() ? sText[i + 1] : '\0';
    const bool fVariable = cNext == '$';
    const bool fToken = IsLetter(cNext, sLetters) && !(i + 2 < sText.size() && IsLetterOrDigit(sText[i + 2]));
    if (!fVariable && !fToken) return eSlash::Folder;
    // Back over the tokens right in front ("/Y/M" in "/Y/M/D"): each is followed by this "/", so
    // it is a token as the first of them is.
    std::size_t iFirst = i;
    while (iFirst >= 2 && sText[iFirst - 2] == '/' && IsLetter(sText[iFirst - 1], sLetters)) iFirst -= 2;
    const std::size_t iSlash = sText.rfind('/', iFirst == 0 ? 0 : iFirst - 1);
    const std::size_t iPart = iFirst == 0 || iSlash == std::string_view::npos ? 0 : iSlash + 1;
    if (!NamesFolder(sText.substr(iPart, iFirst - iPart))) return fVariable ? eSlash::Variable : eSlash::Token;
    if (!fToken) return eSlash::Folder;
    std::size_t iNext = i + 2;
    while (iNext < sText.size() && sText[iNext] != '/' && !IsLetterOrDigit(sText[iNext])) ++iNext;
    return iNext > i + 2 && SlashAt(sText, iNext, sLetters) == eSlash::Token ? eSlash::FolderAndToken : eSlash::Folder;
}

} // namespace FileNameTokens
