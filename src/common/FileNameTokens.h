// The tokens and variables of a script's file name: where a "/" and a letter put in a maker,
// model, date or time, where "/$name" puts in a variable's value, and where a "/" is a folder's.
// The name's text alone decides, whether a folder exists or not. A capture window's template
// names no folder: there every "/" and token letter is a token (Template.h).
#pragma once

#include <cstddef>
#include <string_view>

namespace FileNameTokens {

// The letters of the tokens that always put something in: maker, model, date and time. "/U" and
// "/C" are tokens only where a data source or a channel has a text.
inline constexpr std::string_view AlwaysFilled = "FOYMDHNSZ";

enum class eSlash {
    None,     // no "/" at the position
    Folder,   // separates folders; a "$name" right behind it is a variable without the slash
    FolderAndToken, // separates folders and begins a chain of tokens behind them: "data/Y-/M-/D.txt"
    Token,    // begins a token: the slash and the letter become the token's text
    Variable, // begins "/$name": the slash goes with the variable's name
};

// What the "/" at the position is. It begins a token where the next character is one of the
// letters (either case) followed by no letter (of any alphabet) or digit ("/D.txt", "/D-", "/D/M"
// and "/D_" are the day; "/Dcv", "/meas", "/scan" and "/D2" begin a name), and a variable where
// the next character is "$"; but where the part of the name in front of it, from the "/" before
// it or the start (back over the tokens right in front, "/Y/M" in "/Y/M/D"), names a folder, the
// "/" is that folder's. Such a part is
// - a name ending in a letter, digit, ")" or "]": "data/D.txt", "Maß/s.txt", "Messung (2)/D.txt",
//   "scope [1]/S.png", "data/$name.txt";
// - "." or "..", or made only of "_": "./D.txt", "../D.txt", "data/_/D.txt".
// Any other part, and an empty one (the start, "data//D.txt", "data//$name.txt"), leaves the "/"
// to the token or variable: "shot_/Y", "x /Y", "x-/Y", "x./Y", "/O_/Y", "log_/$t".
// A token letter behind a folder's "/" is a token still where a chain of tokens goes on behind
// it, joined by characters that are no letter, digit or "/" ("Y-/M", "D_/H"): a date is never
// half filled in. "data/_/Y-/M-/D.txt" is the date in the folder "data/_"; "data/D.txt" and
// "data/Y/M.txt" keep their letters.
// Any other "/" is a folder's.
eSlash SlashAt(std::string_view sText, std::size_t i, std::string_view sLetters = AlwaysFilled);

} // namespace FileNameTokens
