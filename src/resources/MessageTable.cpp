/*
 * Holds the driver's 57 messages as one constant array, one row per id with its stored text,
 * HRESULT and help context, and looks a row up by id. The rows must sit in id order starting at 1,
 * because FindMessage reaches a row by indexing with the id minus one rather than by searching. A
 * compile-time check proves that order, so a row added out of place or a gap in the ids stops the
 * build. Each text begins with the driver name and ends with CR LF, and the %1, %2 and %3 marks
 * are places for inserted values.
 */
#include "resources/MessageTable.h"

#include <array>

namespace qv {
namespace {
// Ids 2-36 carry the IVI inherent error codes, 37-41 the inherent warnings, 42-52 the driver's
// own codes and 53-57 the IviScope class codes (the only ones with a help context).
constexpr std::array<MessageEntry, kMessageCount> kMessages{{
    {1, "QuorvelTessarion: Success.\r\n", MakeHResult(0x00000000u), 0},
    {2, "QuorvelTessarion: Unrecoverable failure.\r\n", MakeHResult(0x80047000u), 0},
    {3, "QuorvelTessarion: Instrument error detected.  Use ErrorQuery() to determine error(s).\r\n",
     MakeHResult(0x80047001u), 0},
    {4, "QuorvelTessarion: Cannot open file.\r\n", MakeHResult(0x80047002u), 0},
    {5, "QuorvelTessarion: Error reading file.\r\n", MakeHResult(0x80047003u), 0},
    {6, "QuorvelTessarion: Error writing file.\r\n", MakeHResult(0x80047004u), 0},
    {7, "QuorvelTessarion: The path name is invalid.\r\n", MakeHResult(0x8004700Bu), 0},
    {8, "QuorvelTessarion: Invalid value (%1) for method %2, parameter %3.\r\n",
     MakeHResult(0x80047010u), 0},
    {9, "QuorvelTessarion: Does not support this class-compliant feature: method %1.\r\n",
     MakeHResult(0x80047011u), 0},
    {10, "QuorvelTessarion: Does not support this class-compliant feature: property %1.\r\n",
     MakeHResult(0x80047012u), 0},
    {11,
     "QuorvelTessarion: Does not support this class-compliant feature: (enumeration) value %1 "
     "passed as the value for parameter %2 in method %3.\r\n",
     MakeHResult(0x80047013u), 0},
    {12, "QuorvelTessarion: A connection to the instrument has not been established.\r\n",
     MakeHResult(0x8004701Du), 0},
    {13, "QuorvelTessarion: Unknown channel name.\r\n", MakeHResult(0x80047020u), 0},
    {14, "QuorvelTessarion: Too many files are opened.\r\n", MakeHResult(0x80047023u), 0},
    {15, "QuorvelTessarion: A channel name is required.\r\n", MakeHResult(0x80047044u), 0},
    {16, "QuorvelTessarion: The option string is missing an option name.\r\n",
     MakeHResult(0x80047049u), 0},
    {17, "QuorvelTessarion: The option string is missing an option value.\r\n",
     MakeHResult(0x8004704Au), 0},
    {18, "QuorvelTessarion: The %1 name in the option string is unknown.\r\n",
     MakeHResult(0x8004704Bu), 0},
    {19, "QuorvelTessarion: The %1 value in the option string is unknown.\r\n",
     MakeHResult(0x8004704Cu), 0},
    {20, "QuorvelTessarion: Could not allocate necessary memory.\r\n", MakeHResult(0x80047056u), 0},
    {21, "QuorvelTessarion: Operation in progress.\r\n", MakeHResult(0x80047057u), 0},
    {22, "QuorvelTessarion: Null pointer passed for method %1, parameter %2.\r\n",
     MakeHResult(0x80047058u), 0},
    {23, "QuorvelTessarion: Unexpected response from the instrument.\r\n", MakeHResult(0x80047059u),
     0},
    {24, "QuorvelTessarion: File not found.\r\n", MakeHResult(0x8004705Bu), 0},
    {25, "QuorvelTessarion: Invalid file format.\r\n", MakeHResult(0x8004705Cu), 0},
    {26, "QuorvelTessarion: The instrument status is not available.\r\n", MakeHResult(0x8004705Du),
     0},
    {27, "QuorvelTessarion: Instrument ID query failed.\r\n", MakeHResult(0x8004705Eu), 0},
    {28, "QuorvelTessarion: Instrument reset failed.\r\n", MakeHResult(0x8004705Fu), 0},
    {29, "QuorvelTessarion: Unknown resource.\r\n", MakeHResult(0x80047060u), 0},
    {30, "QuorvelTessarion: The driver is already initialized.\r\n", MakeHResult(0x80047061u), 0},
    {31, "QuorvelTessarion: The simulation state cannot be changed.\r\n", MakeHResult(0x80047062u),
     0},
    {32,
     "QuorvelTessarion: The number of levels in the selector is not valid for the %1 repeated "
     "capability.\r\n",
     MakeHResult(0x80047063u), 0},
    {33, "QuorvelTessarion: The range %1 is not valid for the repeated capability %2.\r\n",
     MakeHResult(0x80047064u), 0},
    {34, "QuorvelTessarion: Unknown name in selector.\r\n", MakeHResult(0x80047065u), 0},
    {35, "QuorvelTessarion: The repeated capability selector is badly-formed.\r\n",
     MakeHResult(0x80047066u), 0},
    {36, "QuorvelTessarion: Unknown physical repeated capability selector.\r\n",
     MakeHResult(0x80047067u), 0},
    {37, "QuorvelTessarion: ID Query is not supported by this instrument.\r\n",
     MakeHResult(0x00047065u), 0},
    {38, "QuorvelTessarion: Reset is not supported by this instrument.\r\n",
     MakeHResult(0x00047066u), 0},
    {39, "QuorvelTessarion: Self test is not supported by this instrument.\r\n",
     MakeHResult(0x00047067u), 0},
    {40, "QuorvelTessarion: Error query is not supported by this instrument.\r\n",
     MakeHResult(0x00047068u), 0},
    {41, "QuorvelTessarion: Firmware revision query is not supported by this instrument.\r\n",
     MakeHResult(0x00047069u), 0},
    {42, "QuorvelTessarion: Personality is not active.\r\n", MakeHResult(0x80044211u), 0},
    {43, "QuorvelTessarion: Personality is not installed.\r\n", MakeHResult(0x80044212u), 0},
    {44, "QuorvelTessarion: Personality is not licensed.\r\n", MakeHResult(0x80044213u), 0},
    {45, "QuorvelTessarion: IO error: %1.\r\n", MakeHResult(0x80044214u), 0},
    {46, "QuorvelTessarion: IO timeout error: %1.\r\n", MakeHResult(0x80044215u), 0},
    {47, "QuorvelTessarion: Instrument model does not support this feature: %1.\r\n",
     MakeHResult(0x80044216u), 0},
    {48, "QuorvelTessarion: Error in call to wrapped driver: ViStatus = %1.\r\n",
     MakeHResult(0x80044218u), 0},
    {49, "QuorvelTessarion: This feature is not supported: %1\r\n", MakeHResult(0x80044001u), 0},
    {50, "QuorvelTessarion: Measurement configuration error: %1\r\n", MakeHResult(0x80044002u), 0},
    {51, "QuorvelTessarion: At least one element in the retrieved waveform is invalid.\r\n",
     MakeHResult(0x80044003u), 0},
    {52, "QuorvelTessarion: The maximum time for the operation to complete exceeded: %1\r\n",
     MakeHResult(0x80044004u), 0},
    {53, "QuorvelTessarion: Specified channel is not enabled.\r\n", MakeHResult(0x80042001u), 3},
    {54, "QuorvelTessarion: Unable to perform desired measurement operation.\r\n",
     MakeHResult(0x80042002u), 3},
    {55, "QuorvelTessarion: Maximum time exceeded before the operation completed.\r\n",
     MakeHResult(0x80042003u), 3},
    {56, "QuorvelTessarion: Invalid acquisition type.\r\n", MakeHResult(0x80042004u), 3},
    {57, "QuorvelTessarion: One of the elements in the waveform array is invalid.\r\n",
     MakeHResult(0x00042001u), 3},
}};

// Compares each row's id with its position plus one, so the row at index 12 must carry id 13. If
// kMessageCount is larger than the number of rows written, the extra rows are value-initialized
// with id 0 and the check fails. Fewer would not compile at all, since the initializer list would
// be too long for the array.
constexpr bool IdsAreDense() {
    for (int i = 0; i < kMessageCount; ++i)
        if (kMessages[i].id != i + 1)
            return false;
    return true;
}
// Evaluates IdsAreDense while compiling, so a program with a misplaced id cannot be built, and
// FindMessage needs no run-time check of the ids.
static_assert(IdsAreDense(), "message ids must run 1..57 in order");
} // namespace

// Constant time, because the id is the index plus one. Example: id 13 returns &kMessages[12], the
// unknown channel name row. Id 0, a negative id or 58 returns null, which the caller has to check
// before using the row.
const MessageEntry* FindMessage(int id) noexcept {
    if (id < 1 || id > kMessageCount)
        return nullptr;
    // The pointer refers to static storage and stays valid for the life of the program. Rows 37-41
    // and 57 hold HRESULTs with the severity bit clear, so SUCCEEDED is true for them; a caller
    // must not take a found row as proof of a failure.
    return &kMessages[id - 1];
}

} // namespace qv
