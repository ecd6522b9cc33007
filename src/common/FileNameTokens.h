// The tokens of a script's file name: where a "/" and a letter put in a maker, model, date or
// time, and where a "/" is a folder's, whether that folder exists or not. A capture window's
// template names no folder: there every "/" and token letter is a token (Template.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace FileNameTokens {

// The letters of the tokens that always put something in: maker, model, date and time. "/U" and
// "/C" are tokens only where a data source or a channel has a text.
inline constexpr std::string_view AlwaysFilled = "FOYMDHNSZ";

// Whether a token begins at the position: a "/" and one of the letters (either case), where
// - the letter is followed by no letter (of any alphabet) or digit ("/D.txt", "/D-", "/D/M" and "/D_" are the day;
//   "/Dcv", "/meas", "/scan" and "/D2" begin a name), and
// - the "/" stands at the start, behind a character that is no letter or digit ("_/Y", " /Y",
//   "-/Y"), or right behind another token ("/Y/M/D"): "data/D.txt" is a folder and a name.
// So a folder whose name ends in a letter or digit never becomes part of a file's name, whether
// it exists or not.
bool IsTokenAt(std::string_view sText, std::size_t i, std::string_view sLetters = AlwaysFilled);

} // namespace FileNameTokens
