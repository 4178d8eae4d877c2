// The command-line options shared by the viewer and the converter: the option
// table, the format definitions of /DEF and /BET, and the usage screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qob::control {

// Reads the items of /DEF or /BET (the text after the keyword) into the format
// fields of CurrentFaxFile(): /DEF may give the coding, the bit order and the
// header offset too, /BET only the geometry. 1 accepted, 0 rejected.
enum class CodingItems { Refused, Allowed };
int ParseFormatDefinition(const char* text, CodingItems coding);

// Reads the one digit of /Z, /D or /S into CurrentRunSettings(). 1 accepted,
// 0 rejected.
enum class DigitOption { Zoom, Direction, ScrollStep };
int ParseDigitOption(const char* text, DigitOption option);

// Reads the header offset of a /DEF item (up to the end or a ','): at most four
// digits, stored in FaxFile.headerOffset. The number of digits, 0 rejected.
int ParseHeaderOffset(const char* text);

// Applies one option argument (the text after its leading '/' or '-') to
// CurrentRunSettings() and CurrentFaxFile(): true if accepted.
bool ApplyOption(const char* option);

// Settles what the options leave open once every argument has been read: an
// end-of-page count below 2 becomes 6.
void FinishOptions();

// Whether the text (an argument after its '/') begins with the keyword of a
// known option (the option table's, or one of extraKeywords) followed by ':'
// or its end.
bool BeginsWithKnownOption(const char* text, const std::vector<std::string_view>& extraKeywords);

// Whether an argument counts as an option. One that begins with '-' always
// does; so does one that begins with '/' and a known option's keyword followed
// by ':' or its end (extraKeywords: a program's own options besides the
// table's). Any other that begins with '/' does unless it contains a second
// '/' or names an existing file or directory, in which case it is a path.
bool IsOptionArgument(const char* argument,
                      const std::vector<std::string_view>& extraKeywords = {});

// The program's name and version, the first line of the usage screen and the
// line at the foot of the file selector (Shift-JIS).
const char* VersionBanner();

// The whole usage screen in Shift-JIS: every line after the first begins with a
// newline and the last one is not followed by one.
std::string UsageText();

// Whether an argument asks for the help (--help, -h) or the version
// (--version), which the programs print to standard output with status 0.
bool IsHelpArgument(const char* argument);
bool IsVersionArgument(const char* argument);

// The viewer's help: the usage screen, then an English summary of the
// options, the settings of the emulated machine and the keys (Shift-JIS,
// ending with a newline).
std::string ViewerHelpText();

// "PROGRAM 1.08 (QOB for Linux)" and the versions of the libraries in use,
// a line each.
std::string VersionText(const char* program);

// Prints the usage screen to standard error in the terminal's encoding and ends
// the process with exit status 1.
[[noreturn]] void PrintUsage();

}  // namespace qob::control
