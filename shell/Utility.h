#pragma once
// Small services shared by every part of the program: the request scrambler's text wrappers,
// Base64 and percent encodings, bounded text copies, the datagram line reader, path and file
// name clean-up, "m:ss" and hexadecimal parsing, unique download names, the free-space test,
// and writing or removing the ID3v1 block at the end of an MP3 file.
//
// Texts are code page 949 bytes in std::string. Paths given to the file functions are CP949
// texts too; they become UTF-8 only when the file system is asked (a path that has no UTF-8
// form is treated as a file that cannot be opened). No function throws or shows a message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tn {

// ---- Scrambled requests and replies -------------------------------------------------------

// Makes the process-wide scrambler key from the program's key word (or from `word`, which
// tests use). Call before any request; later calls replace the key.
void InitTextScrambler();
void InitTextScrambler(const char* word);
// Drops the process key; scrambling then yields empty texts until the next InitTextScrambler.
void FreeTextScrambler();

// Most bytes ScrambleText takes: its output and a NUL must fit in 262,144 bytes.
inline constexpr std::size_t kMaxScrambleInput = 196605;
// Longest scrambled text UnscrambleText takes (it and a NUL fit in 262,144 bytes).
inline constexpr std::size_t kMaxUnscrambleInput = 262143;

// Scrambled text (Base64 characters only), or "" when the text is longer than
// kMaxScrambleInput or there is no key. A NUL in the text ends it.
std::string ScrambleText(std::string_view text);
// The plain text, or "" when the input is too long, not well-formed or there is no key.
// A NUL among the unscrambled bytes ends the result.
std::string UnscrambleText(std::string_view scrambled);

// Percent-decodes and unscrambles a reply, then returns its third "|"-terminated field (the
// text between the second and the third "|"), or "" when fewer than three "|" follow.
std::string ParseServiceReply(std::string_view reply);

// ---- Base64 and percent encodings -------------------------------------------------------

// Base64 of the NUL-terminated text into out, NUL-terminated. Returns the number of
// characters, or 0 with out emptied when capacity cannot hold them and the NUL.
std::size_t Base64EncodeText(const char* text, char* out, std::size_t capacity);
// Decodes Base64 text into out, NUL-terminated; returns the byte count. A leading "+ " is
// skipped; decoding ends at the end of the text or at a carriage return after a group. The
// part decoded must be whole groups of the alphabet with "=" only closing the last group;
// anything else (and a result that would not fit with its NUL) decodes to "" and returns 0.
std::size_t Base64DecodeText(const char* text, char* out, std::size_t capacity);

// "&", "+", "=", "?", "/" and the blank become "%26", "%2B", "%3D", "%3F", "%2F", "%20";
// every other byte (a "%" included) passes unchanged.
std::string EscapeUrlText(std::string_view text);
// Every blank becomes "%20".
std::string EscapeSpaces(std::string_view text);
// "%" and two hexadecimal digits become their byte; everything else ("+" and a "%" without two
// digits included) is copied. A text of 1024 or more bytes gives "".
std::string PercentDecode(std::string_view text);

// ---- Texts ------------------------------------------------------------------------------

// Copies text into out when it has at most maxLength bytes, else leaves out empty. out must
// hold maxLength + 1 bytes. Returns whether the text was copied.
bool CopyTextBounded(char* out, std::size_t maxLength, const char* text);

// The line at cursor up to its "\n", which is overwritten with a NUL; the cursor then points
// past it. A null cursor, a line of 1024 or more bytes, or a last line without "\n" gives ""
// and leaves the cursor where it was.
std::string TakeLine(char*& cursor);

// Every "/" replaced by "\", and the reverse.
std::string SlashToBackslash(std::string_view text);
std::string BackslashToSlash(std::string_view text);
// Every "\", "/", ":", "*", "?", "\"", "<", ">" and "|" removed.
std::string StripFileNameChars(std::string_view text);
std::string ReplaceFileNameChars(std::string_view text);
// Every "|" removed.
std::string StripBars(std::string_view text);

// The decimal text of n.
std::string IntToText(long long n);

// The file name of a path without its folder (after the last "/", "\" or ":") and without
// its last extension.
std::string FileBaseName(std::string_view path);

// Folder (with its "/") and name of a native path; a path without "/" has no folder.
std::pair<std::string, std::string> SplitFolderAndName(const std::string& path);

// "m:ss" as seconds (0 when either part is not an integer); without ":" the leading decimal
// number (0 when there is none).
int ParseMinSec(std::string_view text);

// Hexadecimal pairs (either case; any other character counts as 0; an odd last digit is the
// high half) into out. Writes at most `capacity` bytes, and a NUL after them when there is
// room. Returns the number of bytes written.
std::size_t HexToBytes(std::string_view text, std::uint8_t* out, std::size_t capacity);

// ---- Paths and files --------------------------------------------------------------------

// Makes a folder text end in the path separator "/" and turns every "\" into "/".
// An empty text stays empty.
void NormalizeFolderPath(std::string& folder);

// The first free name for a wanted file: folder + base + extension, then
// folder + base + " {2}" + extension, " {3}" and so on. A " {n}" the wanted base already
// ends in is dropped first. Only chooses a name; a caller that creates the file must still
// create it exclusively, since another may take the name in between.
std::string UniqueFilePath(const std::string& path, std::string_view extension);

// The free-space test before a download, given the cache and the download folder: false when
// the volume of either has less than 32 MiB free. When the cache folder's volume cannot be
// asked the answer is true; a download folder that cannot be asked is not counted.
bool FreeSpaceOk(const std::string& cacheFolder, const std::string& downloadFolder);

// ---- ID3v1 block --------------------------------------------------------------------------

inline constexpr std::size_t kId3v1Size = 128;

// Cuts a trailing ID3v1 block off the file. Returns the file size afterwards, -1 when the file
// cannot be opened. A file shorter than 128 bytes has no block.
long long RemoveId3v1Tag(const std::string& path);

// Writes title, artist and album (at most 30 bytes each, blank-filled) and the track (an
// integer text, or none) into the file's ID3v1 block: over an existing block, keeping its year,
// comment and genre, else appended as a new block. Returns the file size afterwards, -1 when
// the file cannot be opened or written.
long long WriteId3v1Tag(const std::string& path, std::string_view title, std::string_view artist,
                        std::string_view album, std::string_view track);

// The 128-byte block WriteId3v1Tag appends to a file without one.
std::string MakeId3v1Block(std::string_view title, std::string_view artist, std::string_view album,
                           std::string_view track);

}  // namespace tn
