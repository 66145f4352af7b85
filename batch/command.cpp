// The command-file reader. There are no comments, lines or separators in
// the language: white space separates commands and anything that is not a
// known keyword ends the file, so a mistyped line stops the replay there
// instead of being guessed at. Values never fail: they simply end at the
// first character that does not belong to their kind.
#include "batch/command.h"

#include <cstring>

#include "common/hextext.h"
#include "platform/files.h"

const KeywordEntry KeywordTable[KeywordCount] = {
    {"epromtype", ValueNumber},           {"et", ValueNumber},
    {"filename", ValueName},              {"fn", ValueName},
    {"execfilename", ValueName},          {"ef", ValueName},
    {"rambaseaddress", ValueNumber},      {"rba", ValueNumber},
    {"ramtopaddress", ValueNumber},       {"rta", ValueNumber},
    {"epromaddress", ValueNumber},        {"ea", ValueNumber},
    {"blocklength", ValueNumber},         {"bl", ValueNumber},
    {"verifyifempty", ValueNone},         {"vie", ValueNone},
    {"epromread", ValueNone},             {"er", ValueNone},
    {"ramon", ValueNone},                 {"ron", ValueNone},
    {"ramoff", ValueNone},                {"roff", ValueNone},
    {"ramclear", ValueNone},              {"rc", ValueNone},
    {"epromprogram", ValueNone},          {"ep", ValueNone},
    {"epromcompare", ValueNone},          {"ec", ValueNone},
    {"filewrite", ValueNone},             {"fw", ValueNone},
    {"textcolor", ValueNumber},           {"tc", ValueNumber},
    {"specialtextcolor", ValueNumber},    {"stc", ValueNumber},
    {"bartextcolor", ValueNumber},        {"btc", ValueNumber},
    {"barspecialtextcolor", ValueNumber}, {"bstc", ValueNumber},
    {"comport", ValueNumber},             {"cp", ValueNumber},
    {"setspeed", ValueNumber},            {"ss", ValueNumber},
    {"identify", ValueNone},              {"id", ValueNone},
    {"swapff", ValueNone},                {"sf", ValueNone},
    {"pause", ValueText},                 {"p", ValueText},
    {"stop", ValueNone},                  {"s", ValueNone},
};

CommandReaderRecord CommandReader = {nullptr, false, 1, 1, StopEndOfFile, {0}};

namespace {

constexpr int ValueReadMax = 256;  // characters looked at for a name or a text

// The classes are plain ASCII on purpose: bytes 80h..FFh (accented letters
// of a code page) belong to none, whatever the locale says.
bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }
char Upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// A failed read leaves StreamEnd as the current character, which is in no
// class and is never "=" or a quote.
bool Next(Stream* file, int* current) {
    *current = StreamGetc(file);
    if (*current == '\n') CommandReader.line++;
    return *current != StreamEnd;
}

void StartReader(const Stream* file) {
    CommandReader.file = file;
    CommandReader.ended = false;
    CommandReader.line = 1;
    CommandReader.wordLine = 1;
    CommandReader.stop = StopEndOfFile;
    CommandReader.word[0] = '\0';
}

// The word goes into a message on a terminal: only printable ASCII.
void KeepWordCharacter(int c) {
    size_t n = std::strlen(CommandReader.word);
    if (n >= static_cast<size_t>(CommandWordShown)) return;
    CommandReader.word[n] = static_cast<char>(c > 0x20 && c < 0x7F ? c : '?');
    CommandReader.word[n + 1] = '\0';
}

int16_t Stop(int16_t why) {
    CommandReader.stop = why;
    CommandReader.ended = true;
    return EndOfCommands;
}

// The rest of an unknown word as the file has it, up to the next white
// space, so the message shows what the user wrote.
int16_t StopAtUnknownWord(Stream* file, int current) {
    for (int i = 0; i < CommandWordShown && current != StreamEnd && !IsWhite(current); i++) {
        KeepWordCharacter(current);
        Next(file, &current);
    }
    return Stop(StopUnknownWord);
}

// "=" and the start of the value, shared by numbers and names. Returns
// false when the command ends here with its value area untouched; sets
// *refused when the command is not a command at all.
bool ReachValue(Stream* file, int* current, bool* refused) {
    *refused = false;
    if (SkipWhite(file, current) == 0 || *current != '=') {
        *refused = true;
        return false;
    }
    if (!Next(file, current)) return false;
    return SkipWhite(file, current) != 0;
}

void ReadNumber(Stream* file, int* current, CommandValue* value) {
    uint32_t number = 0;
    while (IsHexDigit(*current)) {
        number = number * 16u + static_cast<uint32_t>(HexDigitValue(*current));
        if (!Next(file, current)) break;
    }
    value->number = number;
}

void EndValue(CommandValue* value, int kept) { value->text[kept] = '\0'; }

void NoteCut(CommandValue* value, int kept) {
    if (kept >= NameSize - 1) value->cut = true;
}

void ReadName(Stream* file, int* current, CommandValue* value) {
    int kept = 0;
    value->cut = false;
    for (int i = 0; i < ValueReadMax && IsNameCharacter(*current); i++) {
        if (kept < NameSize - 1)
            value->text[kept++] = Upper(*current);
        else
            NoteCut(value, kept);
        if (!Next(file, current)) return EndValue(value, kept);
    }
    if (IsNameCharacter(*current)) NoteCut(value, kept);
    // What is past the stored part of a long name is still the name, never
    // the next command.
    while (IsNameCharacter(*current)) {
        if (!Next(file, current)) break;
    }
    EndValue(value, kept);
}

// A text keeps its case and its line ends; only the closing quote ends it.
void ReadText(Stream* file, int* current, CommandValue* value) {
    int kept = 0;
    value->cut = false;
    for (int i = 0; i < ValueReadMax && *current != '"'; i++) {
        if (kept < NameSize - 1)
            value->text[kept++] = static_cast<char>(*current);
        else
            NoteCut(value, kept);
        if (!Next(file, current)) return EndValue(value, kept);
    }
    if (*current != '"') NoteCut(value, kept);
    // A longer text keeps its first characters; the rest, up to the closing
    // quote (or the end of the file), is text too and never runs as commands.
    while (*current != '"') {
        if (!Next(file, current)) break;
    }
    EndValue(value, kept);
}

}  // namespace

int16_t SkipWhite(Stream* file, int* current) {
    while (IsWhite(*current)) {
        if (!Next(file, current)) return 0;
    }
    return 1;
}

void CommandReaderReset() {
    CommandReader = CommandReaderRecord{nullptr, false, 1, 1, StopEndOfFile, {0}};
}

int16_t ReadCommand(Stream* file, CommandValue* value) {
    if (file != CommandReader.file || CommandReader.ended) StartReader(file);
    int current = StreamEnd;
    bool remains = Next(file, &current) && SkipWhite(file, &current) != 0;
    if (!remains) return Stop(StopEndOfFile);
    CommandReader.wordLine = CommandReader.line;
    CommandReader.word[0] = '\0';

    char word[KeywordSize + 1];
    int stored = 0;
    bool ended = false;
    while (remains && stored < KeywordSize && !ended) {
        if (IsLetter(current)) {
            word[stored++] = Lower(current);
            KeepWordCharacter(current);
            if (!Next(file, &current)) remains = false;
        } else {
            word[stored] = '\0';
            ended = true;
        }
    }
    word[stored] = '\0';
    int entry = 0;
    while (entry < KeywordCount && std::strcmp(word, KeywordTable[entry].word) != 0) entry++;
    // A keyword counts only with a character after it; a word that filled
    // the buffer is longer than any keyword.
    if (!remains) return Stop(entry < KeywordCount ? StopUnended : StopUnknownWord);
    if (!ended || entry == KeywordCount) return StopAtUnknownWord(file, current);
    int16_t code = static_cast<int16_t>(entry / 2);

    bool refused = false;
    switch (KeywordTable[entry].kind) {
        case ValueNumber:
            if (ReachValue(file, &current, &refused)) ReadNumber(file, &current, value);
            break;
        case ValueName:
            if (ReachValue(file, &current, &refused)) ReadName(file, &current, value);
            break;
        case ValueText:
            if (SkipWhite(file, &current) == 0 || current != '=') return Stop(StopNoValue);
            if (Next(file, &current)) SkipWhite(file, &current);
            if (current != '"') return Stop(StopNoValue);
            if (Next(file, &current)) ReadText(file, &current, value);
            break;
        default:
            break;
    }
    return refused ? Stop(StopNoValue) : code;
}
