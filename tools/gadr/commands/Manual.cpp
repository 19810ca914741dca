// The manual page gadr(1), made from the commands' descriptions like the help
// texts: the same words, filled at the reader's width instead of the help's
// fixed lines.
#include <cctype>
#include <string>
#include <vector>

#include "tools/gadr/commands/Commands.h"
#include "tools/gadr/commands/Help.h"

namespace gadr::tool {

namespace {

// Whether the word is an option, a name or a path, which hyphenation at the
// end of a line would make into another ("--mod-ule"); a long one with a
// backslash (a registry key) may break, or it would not fit a narrow page.
bool keptWhole(const std::string& word) {
    // The backslash test comes before the others, so a registry key that also holds an underscore
    // may still break. The empty test guards word[0]: roff() passes an empty word wherever two
    // separators follow each other.
    if (word.empty() || word.find('\\') != std::string::npos) return false;
    return word[0] == '-' || word.find_first_of("_/") != std::string::npos;
}

// A character in roff: a backslash is \e (where a line may break after it,
// for a registry key too long for a narrow page), a minus sign \-.
std::string escaped(char c) {
    if (c == '\\') return "\\e\\:";
    if (c == '-') return "\\-";
    return std::string(1, c);
}

// Text in roff: a line may not begin with a control character, and \% keeps
// a word from being hyphenated.
std::string roff(const std::string& text) {
    // Both flags start true, because every caller puts the result where a line or an argument
    // begins or doesn't mind the extra escape there. They are set from the character just handled,
    // so they describe the one that comes next.
    std::string out;
    bool lineStart = true;
    bool wordStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // \& prints nothing but takes the first place on the line, so roff reads the dot or the
        // apostrophe behind it as text. A line ".bag" goes out as "\&.bag"; unescaped, it would be
        // read as a request and vanish from the page.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // Without a later space or newline the search gives npos, and npos - i is still long
        // enough for substr to stop at the text's end. On a separator the word is empty and
        // nothing is added. "use --json" becomes "use \%\-\-json".
        if (wordStart && keptWhole(text.substr(i, text.find_first_of(" \n", i) - i))) out += "\\%";
        out += escaped(c);
        lineStart = c == '\n';
        wordStart = c == ' ' || c == '\n';
    }
    return out;
}

// The help's lines joined into one, which roff fills.
std::string joined(const std::string& text) {
    // Each newline becomes one space, so words on neighbouring lines stay apart. The one the last
    // newline leaves is trimmed afterwards, as the callers add their own line end: "a\nb\n" gives
    // "a b".
    std::string out;
    for (char c : text) out += c == '\n' ? ' ' : c;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The minus counts as part of a word, so "--dump-bin" is one run and gets one font. The cast is
// needed because isalnum is undefined for the negative values that bytes above 127 have where char
// is signed.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }

// Digits, minus signs and underscores don't matter, but one upper-case letter is needed: "PATH" is
// a placeholder, "all" has lower-case letters, and "1" has no letter at all.
bool isPlaceholder(const std::string& word) {
    bool letter = false;
    for (char c : word) {
        if (std::islower(static_cast<unsigned char>(c))) return false;
        letter = letter || std::isupper(static_cast<unsigned char>(c));
    }
    return letter;
}

// A command line as typed: option names bold, placeholders (upper-case words)
// italic, the rest as it is, no word hyphenated.
std::string commandLineRoff(const std::string& form) {
    // "[--dir DIR]" becomes "\%[\fB\-\-dir\fR \%\fIDIR\fR]": the bracket opens the word and takes
    // the \%, the option behind it turns bold, and the space makes DIR the start of a new word.
    std::string out;
    bool wordStart = true;
    for (size_t i = 0; i < form.size();) {
        // A form may span lines in the help. Here it has to stay on one, since .TP takes just the
        // next input line as the tag.
        char c = form[i] == '\n' ? ' ' : form[i];
        if (wordStart && c != ' ') out += "\\%";
        wordStart = c == ' ';
        if (!isWordChar(c)) {
            out += escaped(c);
            ++i;
            continue;
        }
        size_t end = i;
        while (end < form.size() && isWordChar(form[end])) ++end;
        // The escaped word is what is printed, but the choice of font below looks at the word as
        // typed, because an escaped option begins with a backslash and no longer with a minus.
        std::string word;
        for (size_t k = i; k < end; ++k) word += escaped(form[k]);
        std::string typed = form.substr(i, end - i);
        if (typed[0] == '-') {
            out += "\\fB" + word + "\\fR";
        } else if (isPlaceholder(typed)) {
            out += "\\fI" + word + "\\fR";
        } else {
            out += word;
        }
        i = end;
    }
    return out;
}

// A newline ends a line and doesn't start another, so "a\n" gives one line and "" gives none. An
// empty line between two others is kept as an empty string.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A help text's paragraphs (apart at a blank line): filled text, or, where
// every line is indented, a table whose rows become tagged paragraphs, the
// first column the tag and the others its text.
std::string paragraphs(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        std::string paragraph = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Both newlines of the blank line are skipped. The last paragraph keeps its own final
        // newline, which joined() trims and lines() drops.
        start = end == std::string::npos ? text.size() : end + 2;
        std::vector<std::string> rows = lines(paragraph);
        // An empty paragraph has no rows and must not pass for a table. A single row without the
        // two leading spaces makes the whole paragraph filled text, indented rows included.
        bool table = !rows.empty();
        for (const std::string& row : rows) table = table && row.rfind("  ", 0) == 0;
        if (!table) {
            out += ".PP\n" + roff(joined(paragraph)) + "\n";
            continue;
        }
        for (const std::string& row : rows) {
            std::vector<std::string> cells;
            // Two or more spaces part the columns and a single one belongs to its cell. "  a b
            // text  more" gives the cells "a b", "text" and "more", and so the tag "a b" with the
            // body "text \(em more", \(em being a dash.
            size_t at = row.find_first_not_of(' ');
            while (at != std::string::npos) {
                size_t gap = row.find("  ", at);
                cells.push_back(row.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
                at = gap == std::string::npos ? gap : row.find_first_not_of(' ', gap);
            }
            std::string body;
            for (size_t i = 1; i < cells.size(); ++i) body += (i > 1 ? " \\(em " : "") + roff(cells[i]);
            // A row of nothing but spaces has no cells, hence the test before the first one is
            // used.
            out += ".TP\n" + commandLineRoff(cells.empty() ? "" : cells[0]) + "\n" + body + "\n";
        }
    }
    return out;
}

// .TP takes the line after it as the tag and what follows as the indented text, so the tag must
// come out as exactly one line; commandLineRoff sees to that by turning newlines into spaces.
std::string tagged(const std::string& tag, const std::string& text) {
    return ".TP\n" + commandLineRoff(tag) + "\n" + roff(joined(text)) + "\n";
}

// The command's forms, each as --help's usage gives it.
std::string forms(const Command& command, const std::string& name) {
    std::string out;
    for (const char* form : command.usage)
        out += ".SY \"gadr " + roff(name) + "\"\n" + commandLineRoff(form) + "\n.YS\n";
    return out;
}

std::string commandSection(const std::string& name, const Command& command) {
    std::string out = ".SS \"gadr " + roff(name) + "\"\n" + forms(command, name);
    out += paragraphs(command.description);
    if (command.operands.label != nullptr) out += tagged(command.operands.label, command.operands.help);
    for (const OptionSpec* option : command.options) out += tagged(optionLabel(*option), option->help);
    return out;
}

const char kEnvironment[] =
    ".TP\n.B DMIPATH\n"
    "On Linux, the directory of the bag file the module publishes into, which the module reads on every "
    "publishing call, as it reads the registry value DMIPATH under "
    "HKEY_LOCAL_MACHINE\\e\\:SOFTWARE\\e\\:Kelvath\\e\\:Ombrisk\\e\\:Parameters on Windows. \\fB\\-\\-dir\\fR sets it "
    "for "
    "the run (on Windows it puts the registry value back as it found it). Unset, the module takes the system "
    "directory when the host's communication library answers non-zero, else the current directory.\n"
    ".TP\n.B LD_LIBRARY_PATH\n"
    "Where the module finds the host's libraries DARORA32.DLL, QTXMSG32.DLL and VIREVI32.dll, which it loads "
    "by name (on Windows the library search path, and WINEPATH under Wine). Without them SecurityInfo has no "
    "data and the operating system's name is empty. The build's stand-ins for them lie in "
    "\\fIbuild/PRESET/standins\\fR and take settings of their own (DARORA32_CONFIGURATION, DARORA32_CMOS and "
    "others), which the README lists.\n";

const char kFiles[] =
    ".TP\n.I TRDXDMI.BAG\n"
    "The bag file, a one-file keyed record store that the host's DMI service provider reads, in the directory "
    "that DMIPATH names.\n"
    ".TP\n.I libgadrosys.so\n"
    "The module that the host commands load by default (GADROSYS.DLL on Windows), in the directory of gadr "
    "itself: installed, \\fIlib/gadrosys/\\fR under the prefix, where \\fIbin/gadr\\fR links to the tool.\n"
    ".TP\n.I share/doc/GADROSYS/docs/gadr\\-json.md\n"
    "The layout of every JSON document the tool prints with \\fB\\-\\-json\\fR.\n";

const char kExamples[] =
    ".PP\nThe whole job, the bag file in \\fIout\\fR:\n.PP\n.RS\n.B gadr collect \\-\\-dir out\n.RE\n"
    ".PP\nSecurityInfo's snapshot as JSON, saved and decoded again:\n.PP\n.RS\n"
    ".B gadr snapshot 3 \\-\\-json | jq .snapshots[0].data\n.br\n"
    ".B gadr snapshot 3 \\-\\-dump\\-bin security.bin\n.br\n"
    ".B gadr snapshot \\-\\-from\\-dump security.bin\n.RE\n"
    ".PP\nWhether the module and the DMI reader can use a bag file, and the operating system's row:\n.PP\n"
    ".RS\n.B gadr bag check out/TRDXDMI.BAG\n.br\n.B gadr bag dmi out/TRDXDMI.BAG \\-g 3 \\-q\n.RE\n"
    ".PP\nThe records of a damaged bag file that read whole, in a new file that replaces it once checked:\n"
    ".PP\n.RS\n.B gadr bag recover out/TRDXDMI.BAG recovered.bag\n.br\n.B gadr bag check recovered.bag\n.br\n"
    ".B mv recovered.bag out/TRDXDMI.BAG\n.RE\n"
    ".PP\nWhat a second publication changed:\n.PP\n.RS\n"
    ".B cp out/TRDXDMI.BAG before.bag\n.br\n.B gadr publish \\-\\-dir out\n.br\n"
    ".B gadr bag diff before.bag out/TRDXDMI.BAG\n.RE\n";

const char kSeeAlso[] =
    ".BR jq (1),\n"
    "the README and \\fIdocs/gadr\\-json.md\\fR in \\fIshare/doc/GADROSYS\\fR.\n";

// A section: its heading, and its text, whose first paragraph needs no
// paragraph macro of its own.
std::string section(const char* heading, const std::string& text) {
    const std::string kParagraph = ".PP\n";
    bool paragraphFirst = text.rfind(kParagraph, 0) == 0;
    return ".SH " + std::string(heading) + "\n" + (paragraphFirst ? text.substr(kParagraph.size()) : text);
}

}  // namespace

std::string manualPage(const std::string& date) {
    std::string page = ".TH GADR 1 \"" + date + "\" \"GADROSYS " + toolVersion() + "\" \"User Commands\"\n";
    // Lines are not stretched to the right margin: the registry key is one
    // word longer than some widths leave between a tag's indent and the margin,
    // and a line of one word cannot be adjusted.
    page += ".ad l\n";
    page += section("NAME", "gadr \\- drives the gatherer module GADROSYS the way a host does\n");
    std::string synopsis;
    for (const auto& [name, command] : runnableCommands()) synopsis += forms(*command, name);
    page += section("SYNOPSIS", synopsis);
    page +=
        section("DESCRIPTION",
                paragraphs(kProgramDescription) + ".PP\n" +
                    roff("Every command's --help describes it and touches no file; 'gadr --help' lists them.") + "\n");
    std::string commands;
    for (const auto& [name, command] : runnableCommands()) commands += commandSection(name, *command);
    page += section("COMMANDS", commands);
    std::string options = "Every command takes these.\n";
    for (const auto& [label, text] : optionsOfEveryCommand()) options += tagged(label, text);
    page += section("OPTIONS", options);
    page += section("ENVIRONMENT", kEnvironment);
    page += section("FILES", kFiles);
    std::string statuses;
    for (const auto& [status, text] : exitStatuses())
        statuses += ".TP\n.B " + status + "\n" + roff(joined(text)) + "\n";
    page += section("EXIT STATUS", statuses + ".PP\n" + roff(joined(kErrorForm)) + "\n");
    page += section("EXAMPLES", kExamples);
    page += section("SEE ALSO", kSeeAlso);
    return page;
}

}  // namespace gadr::tool
