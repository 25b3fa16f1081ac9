// The instrument's vocabulary: every command and query a driver of the family sends is known,
// a value set is the value read back, refused values leave errors, unknown headers are -113.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

// A two-channel mixed-signal model with an external input and overload registers: every
// feature the driver may use.
class SimCommands : public ::testing::Test {
protected:
    // Every test starts with a live connection and with channel 2 displayed. The ASSERTs end the
    // test at the first failure, because every later step goes through this same client.
    void SetUp() override {
        ASSERT_TRUE(client.Connected());
        ASSERT_TRUE(client.Send(":CHAN2:DISP 1"));
    }
    // Forwards to the free function with this fixture's client. The qualified name is needed
    // because inside the class the member's unqualified name hides the namespace function of the
    // same name.
    std::vector<std::string> DrainErrors() { return test::DrainErrors(client); }

    // Members are initialized in declaration order, so this order is required. `sim` binds to
    // `started.sim`, and `client` connects to `sim.Port()`. Declaring `client` or `sim` before
    // `started` would read an object that is not yet constructed.
    StartedSim started{SimOptions{.model = "QTR01002D"}};
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

// What a message must produce: nothing, one reply line, a definite-length block, or (Learn) a
// fixed ten-byte prefix followed by a block.
enum class Reply { None, Line, Block, Learn };
// One message of the table: its text, sent as it stands, and the kind of reply to read before the
// next message goes out.
struct Message {
    const char* text;
    Reply reply;
};

// All messages go over one connection in table order, so each acts on the state the earlier ones
// left. For example, ":WAV:SOUR POD1" comes right before a ":WAV:DATA?" that reads that source,
// and ":TRIG:EDGE:SOUR DIG3" precedes ":DIG3:THR 1.75".
TEST_F(SimCommands, EveryMessageOfTheDriverIsKnown) {
    // One-letter aliases keep the table to one short line per message. Reply::Learn is written out
    // because only "*LRN?" uses it.
    constexpr Reply N = Reply::None;
    constexpr Reply L = Reply::Line;
    constexpr Reply B = Reply::Block;
    const Message messages[] = {
        // Identity, reset, self test, errors and status
        {"*IDN?", L},
        {"*RST;*OPC?", L},
        {"*TST?", L},
        {":SYST:ERR?", L},
        {"SYST:ERR? STR", L},
        {"*CLS", N},
        {"*ESR?", L},
        {"*OPT?", L},
        {"*STB?", L},
        {"*SRE?", L},
        {"*ESE?", L},
        {"*OPC?", L},
        // Acquisition and the record
        {"ACQ:COUN?", L},
        {"ACQ:COUN 16", N},
        {"ACQ:INT?", L},
        {"ACQ:INT ON", N},
        {"ACQ:INT OFF", N},
        {"WAV:POIN?", L},
        {"ACQ:MODE?", L},
        {":ACQ:AVER?", L},
        {":TIM:RANG?;POS?;REF?;:ACQ:SRAT?", L},
        {"TIM:REF LEFT;RANG 0.001;POS -0.0005", N},
        {"ACQ:POIN AUTO;SRAT MAX", N},
        {"ACQ:SRAT?", L},
        {":ACQ:POIN AUTO;SRAT 1000000", N},
        {":ACQ:SRAT?", L},
        {":ACQ:POIN 1000;SRAT 1000000", N},
        {"WAV:XINC?", L},
        {":ACQ:MODE RTIM", N},
        {"ACQ:AVER OFF", N},
        {"ACQ:MODE RTIM;AVER OFF", N},
        {"ACQ:MODE PDET", N},
        {"ACQ:MODE HRES;AVER OFF", N},
        {"ACQ:MODE RTIM;:ACQ:AVER ON", N},
        {"ACQ:MODE RTIM;AVER OFF", N},
        // Run control
        {":STOP", N},
        {":TRIG:SWE TRIG", N},
        {":TRIG:SWE SING", N},
        {":CDIS;:TER?", L},
        {":RUN", N},
        {":TER?", L},
        {":WAV:COUN?", L},
        {"STOP", N},
        {"AUT", N},
        {"STOP; :TRIG:SWE SING; :CDIS; *CLS; :RUN", N},
        {":DIG", N},
        {"TRIG:SWE?", L},
        {"TRIG:SWE AUTO", N},
        // Waveform transfer
        {":CHAN1:DISP?", L},
        {":POD1:DISP?", L},
        {":POD2:DISP?", L},
        {":MATH:DISP?", L},
        {":DIG1:DISP?", L},
        {":WAV:SOUR?", L},
        {":WAV:SOUR CHAN1", N},
        {":WAV:TYPE?", L},
        {":WAV:VIEW ALL;:WAV:FORM WORD;:WAV:BYT MSBF", N},
        {":WAV:YINC?", L},
        {":WAV:YOR?", L},
        {":WAV:YREF?", L},
        {":WAV:XINC?", L},
        {":WAV:XOR?", L},
        {":WAV:DATA?", B},
        {":WAV:VIEW ALL;:WAV:FORM BYTE", N},
        {":WAV:SOUR POD1", N},
        {":WAV:DATA?", B},
        {":WAV:SOUR CHAN1", N},
        // Channels
        {"CHAN1:DISP?", L},
        {"CHAN1:DISP 1", N},
        {"CHAN1:INP?", L},
        {"CHAN1:INP AC", N},
        {"CHAN1:INP DC", N},
        {"CHAN1:INP DC50", N},
        {"CHAN1:INP DC", N},
        {"CHAN1:BWL?", L},
        {"CHAN1:BWL 1", N},
        {"CHAN1:BWL 0", N},
        {"CHAN1:LAB?", L},
        {"CHAN1:LAB \"Clock\"", N},
        {"CHAN1:OFFS?", L},
        {"CHAN1:OFFS 0.1", N},
        {"CHAN1:PROB?", L},
        {":CHAN1:PROB:ID?", L},
        {"CHAN1:PROB 1", N},
        {"CHAN1:PROB:SKEW?", L},
        {"CHAN1:PROB:SKEW 1e-09", N},
        {"CHAN1:RANG?", L},
        {"CHAN1:RANG 4", N},
        {"CHAN1:UNIT?", L},
        {"CHAN1:UNIT AMP", N},
        {"CHAN1:UNIT WATT", N},
        {"CHAN1:UNIT UNKN", N},
        {"CHAN1:UNIT VOLT", N},
        {"CHAN1:PROT:CLE", N},
        {"CHAN1:RANG 8;OFFS 0", N},
        // Measurements
        {":MEAS:SOUR?", L},
        {":MEAS:SOUR CHAN1,CHAN2", N},
        {":MEAS:RIS?", L},
        {":MEAS:FALL?", L},
        {":MEAS:FREQ?", L},
        {":MEAS:PER?", L},
        {":MEAS:VRMS? DISP,DC", L},
        {":MEAS:VPP?", L},
        {":MEAS:VMAX?", L},
        {":MEAS:VMIN?", L},
        {":MEAS:VUPP?", L},
        {":MEAS:VLOW?", L},
        {":MEAS:VAV? DISP", L},
        {":MEAS:NWID?", L},
        {":MEAS:PWID?", L},
        {":MEAS:DUTY?", L},
        {":MEAS:VAMP?", L},
        {":MEAS:VRMS? CYCL,DC", L},
        {":MEAS:VAV? CYCLe", L},
        {":MEAS:OVER?", L},
        {":MEAS:PRES?", L},
        {":MEAS:PHAS?", L},
        {":MEAS:VTIM? 0", L},
        {":MEAS:TVOL? 1,1", L},
        {":MEAS:TVOL? 0.5,-2", L},
        {":MEAS:TEDG? MIDD,1", L},
        {":MEAS:TEDG? MIDD,-2", L},
        {":MEAS:DEF? DELT", L},
        {":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD", N},
        {":MEAS:DEF? THR", L},
        {":MEAS:DEF THR,PERC,90,50,20", N},
        // Digital channels and activity
        {"DIG1:DISP?", L},
        {"DIG1:DISP 1", N},
        {"DIG1:LAB?", L},
        {"DIG1:LAB \"D1\"", N},
        {"DIG1:THR?", L},
        {"DIG1:THR 1.4", N},
        {"SERV:ACT", N},
        {"SERV:ACT?", L},
        // Cursors, display, external input
        {":MARK:MODE?", L},
        {":MARK:MODE MAN", N},
        {":MARK:MODE OFF", N},
        {"MARK:X1P?", L},
        {"MARK:X1P 0.001", N},
        {"MARK:X2P?", L},
        {"MARK:X2P -0.001", N},
        {"MARK:Y1P?", L},
        {"MARK:Y1P 0.5", N},
        {"MARK:Y2P?", L},
        {"MARK:Y2P -0.5", N},
        {":MARK:X1Y1?", L},
        {"MARK:X1Y1 CHAN2", N},
        {":MARK:X2Y2?", L},
        {"MARK:X2Y2 CHAN1", N},
        {"CDIS", N},
        {"DISP:LAB?", L},
        {"DISP:LAB 1", N},
        {":DISP:PERS?", L},
        {":DISP:PERS INF", N},
        {":DISP:PERS MIN", N},
        {"DISP:PERS?", L},
        {"EXT:PROB?", L},
        {":EXT:PROB:ID?", L},
        {"EXT:PROB 10", N},
        {"EXT:UNIT?", L},
        {"EXT:UNIT VOLT", N},
        // Setups and status registers
        {":DISK:SAVE:SETup \"setup1\"", N},
        {":DISK:LOAD \"setup1\"", N},
        {"*CLS;:OPEE 31", N},
        {":OVLE 0", N},
        {"*CLS; *SRE 32; *ESE 1; :OPEE 0; :OVLE 0", N},
        {"*CLS; *SRE 128; *ESE 0; :OPEE 6144; :OVLE 2", N},
        {"*CLS; *SRE 32; *ESE 1; :OPEE 0", N},
        {":OPER?", L},
        {":OPEE?", L},
        {":OVLR?", L},
        {":OVLE?", L},
        {":TER?", L},
        {":AER?", L},
        {"*SRE 255", N},
        {"*ESE 255", N},
        {":OPEE 9029", N},
        {":OVLE 255", N},
        // System
        {"*SAV 1", N},
        {"*RCL 1", N},
        {"*OPC?", L},
        {"*LRN?", Reply::Learn},
        {"DISP:DATA? BMP,SCR,ON,NORM", B},
        {"SYST:DATE?", L},
        {"SYST:TIME?", L},
        {"SYST:DATE 2009, 03, 14", N},
        {"SYST:TIME 12, 00, 00.000", N},
        // Trigger: the edge, AC-line and glitch types with their sources and levels, coupling,
        // holdoff and the read-backs
        {":TRIG:MODE EDGE", N},
        {":TRIG:EDGE:SOUR CHAN2", N},
        {":TRIG:LEV CHAN2,0.25", N},
        {":TRIG:EDGE:SOUR EXT", N},
        {":TRIG:LEV EXT,-1.5", N},
        {":TRIG:EDGE:SOUR DIG3", N},
        {":DIG3:THR 1.75", N},
        {":TRIG:EDGE:SOUR AUX", N},
        {":TRIG:LEV AUX,0", N},
        {":TRIG:EDGE:SLOP NEG", N},
        {"TRIG:EDGE:SLOP POS", N},
        {"TRIG:EDGE:SLOP?", L},
        {":TRIG:EDGE:SOUR?", L},
        {":TRIG:LEV? CHAN2", L},
        {":TRIG:LEV? LINE", L},
        {":DIG3:THR?", L},
        {":TRIG:MODE EDGE;:TRIG:EDGE:SOUR LINE", N},
        {":TRIG:EDGE:COUP HFR;:TRIG:HYST NORM", N},
        {":TRIG:EDGE:COUP DC;:TRIG:HYST NREJ", N},
        {"TRIG:EDGE:COUP?", L},
        {":TRIG:HYST?", L},
        {"TRIG:HOLD 1e-006", N},
        {"TRIG:HOLD?", L},
        {":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID", N},
        {":TRIG:ADV:VIOL:PWID:SOUR CHAN1", N},
        {":TRIG:ADV:VIOL:PWID:DIR GTH", N},
        {":TRIG:ADV:VIOL:PWID:POL NEG", N},
        {":TRIG:ADV:VIOL:PWID:WIDT 1.23456789012345e-007", N},
        {"TRIG:ADV:VIOL:PWID:DIR?", L},
        {"TRIG:ADV:VIOL:PWID:POL?", L},
        {"TRIG:ADV:VIOL:PWID:WIDT?", L},
        {":TRIG:ADV:VIOL:PWID:SOUR?", L},
        {":TRIG:MODE ADV;:TRIG:ADV:MODE TV", N},
        {":TRIG:MODE EDGE", N},
    };
    // Each message's reply is read in full before the next is sent. Otherwise a leftover line or
    // block would be taken as the answer to a later message.
    for (const Message& m : messages) {
        // Labels every failure inside this iteration with the message text, since one loop body
        // checks nearly two hundred messages.
        SCOPED_TRACE(m.text);
        // A failed send ends the test rather than the iteration, because every later read would be
        // out of step with the server.
        ASSERT_TRUE(client.Send(m.text));
        switch (m.reply) {
        case Reply::None:
            break;
        case Reply::Line:
            // Only that a line arrives is checked, not what it says. The values are tested in
            // AValueSetIsTheValueReadBack.
            EXPECT_TRUE(client.ReadLine().has_value());
            break;
        case Reply::Learn:
            // The learn reply is the ten bytes ":SYST:SET " followed by a block. After the prefix
            // is read, control falls through so the block is read as in the Block case.
            EXPECT_EQ(client.ReadBytes(10), ":SYST:SET ");
            [[fallthrough]];
        case Reply::Block:
            // has_value() fails both when no block arrives and when the block is malformed,
            // whichever way ReadBlock reports it. Either way the check fails here rather than on
            // the next message.
            EXPECT_TRUE(ReadBlock(client).has_value());
            break;
        }
        // Errors are drained after every message, so any queued error is attributed to the message
        // that caused it. An empty list means the simulator knew the header and accepted the
        // value.
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
    }
}

// Each row sets one value and reads it back. The reply is the instrument's canonical form, not the
// text sent. For example, "CHAN2:UNIT AMP" answers "AMPERE", "TIM:RANG 2e-3" answers "0.002",
// "TIM:REF RIGHT" answers "RIGH", and "DIG5:THR ECL" answers "-1.3". Rows share state in order, so
// "ACQ:AVER ON" is followed by a row showing that PDET turns averaging off.
TEST_F(SimCommands, AValueSetIsTheValueReadBack) {
    struct Row {
        const char* set;
        const char* query;
        const char* reply;
    };
    const Row rows[] = {
        {"CHAN2:RANG 1.5", "CHAN2:RANG?", "1.5"},
        {"CHAN2:OFFS -0.25", "CHAN2:OFFS?", "-0.25"},
        {"CHAN2:INP AC", "CHAN2:INP?", "AC"},
        {"CHAN2:INP DC50", "CHAN2:INP?", "DC50"},
        // Units answer in long form.
        {"CHAN2:UNIT AMP", "CHAN2:UNIT?", "AMPERE"},
        {"CHAN2:UNIT UNKNOWN", "CHAN2:UNIT?", "UNKNOWN"},
        {"CHAN2:UNIT WATT", "CHAN2:UNIT?", "WATT"},
        {"CHAN2:UNIT volt", "CHAN2:UNIT?", "VOLT"},
        {"CHAN2:LAB \"Clk 2\"", "CHAN2:LAB?", "\"Clk 2\""},
        {"CHAN2:BWL ON", "CHAN2:BWL?", "1"},
        {"CHAN2:PROB:SKEW 2e-9", "CHAN2:PROB:SKEW?", "2e-09"},
        {"CHAN2:DISP OFF", "CHAN2:DISP?", "0"},
        // Logic families name thresholds.
        {"DIG5:THR ECL", "DIG5:THR?", "-1.3"},
        {"DIG5:THR 0.8", "DIG5:THR?", "0.8"},
        {"DIG5:LAB 'D5'", "DIG5:LAB?", "\"D5\""},
        {"DIG5:DISP ON", "DIG5:DISP?", "1"},
        {"POD2:THR TTL", "DIG12:THR?", "1.4"},
        {"POD2:THR 2", "POD2:THR?;:DIG15:THR?", "2;2"},
        {"POD2:DISP 1", "POD2:DISP?;:DIG8:DISP?", "1;1"},
        {"TIM:RANG 2e-3", "TIM:RANG?", "0.002"},
        {"TIM:POS -1e-4", "TIM:POS?", "-1e-04"},
        {"TIM:REF RIGHT", "TIM:REF?", "RIGH"},
        {"ACQ:COUN 64", "ACQ:COUN?", "64"},
        {"ACQ:INT OFF", "ACQ:INT?", "0"},
        {"ACQ:MODE HRES", "ACQ:MODE?", "HRES"},
        // Averaging and the special modes exclude each other.
        {"ACQ:AVER ON", "ACQ:AVER?;MODE?", "1;RTIM"},
        {"ACQ:MODE PDET", "ACQ:MODE?;AVER?", "PDET;0"},
        {"ACQ:MODE RTIM;POIN 2000", "ACQ:POIN?", "2000"},
        {"ACQ:SRAT 2e6", "ACQ:SRAT?", "2e+06"},
        {"WAV:SOUR POD1", "WAV:SOUR?", "POD1"},
        {"WAV:FORM ASCII", "WAV:FORM?", "ASC"},
        {"WAV:BYT LSBF", "WAV:BYT?", "LSBF"},
        {"WAV:VIEW ALL", "WAV:VIEW?", "ALL"},
        {"MARK:MODE MAN", "MARK:MODE?", "MAN"},
        {"MARK:X1Y1 CHAN2", "MARK:X1Y1?", "CHAN2"},
        {"MARK:X2Y2 DIG4", "MARK:X2Y2?", "DIG4"},
        {"MARK:X2Y2 EXT", "MARK:X2Y2?", "EXT"},
        {"MARK:X1P 1.5e-3", "MARK:X1P?", "0.0015"},
        {"MARK:Y2P -0.75", "MARK:Y2P?", "-0.75"},
        {"DISP:LAB ON", "DISP:LAB?", "1"},
        {"DISP:PERS 2.5", "DISP:PERS?", "2.5"},
        {"DISP:PERS INF", "DISP:PERS?", "INF"},
        {"DISP:PERS MIN", "DISP:PERS?", "MIN"},
        {"EXT:PROB 10", "EXT:PROB?", "10"},
        {"EXT:UNIT AMP", "EXT:UNIT?", "AMP"},
        {"MEAS:SOUR CHAN2,CHAN1", "MEAS:SOUR?", "CHAN2,CHAN1"},
        {"MEAS:SOUR DIG3", "MEAS:SOUR?", "DIG3,CHAN1"},
        {"MEAS:DEF THR,ABS,2.5,1.5,0.5", "MEAS:DEF? THR", "THR,ABS,2.5,1.5,0.5"},
        {"MEAS:DEF THR,STAN", "MEAS:DEF? THR", "THR,STAN,ALL"},
        {"MEAS:DEF DELT,FALL,2,UPP,RIS,3,LOW", "MEAS:DEF? DELT", "DELT,FALL,2,UPP,RIS,3,LOW"},
        {"MEAS:DEF DELT,FALLING,2,RISING,3", "MEAS:DEF? DELT", "DELT,FALL,2,MIDD,RIS,3,MIDD"},
        {"SYST:DATE 2031,12,31", "SYST:DATE?", "2031, 12, 31"},
        {"SYST:DATE \"2024,2,29\"", "SYST:DATE?", "2024, 02, 29"},
        {"SYST:TIME 23,59,58.5", "SYST:TIME?", "23, 59, 58.500"},
        {"SYST:TIME 7, 05, 09.125", "SYST:TIME?", "07, 05, 09.125"},
        {"SYST:LOCK ON", "SYST:LOCK?", "1"},
        {"OPEE 31", "OPEE?", "31"},
        {"OVLE 3", "OVLE?", "3"},
        {"TRIG:SWE AUTO", "TRIG:SWE?", "AUTO"},
        // A two-channel model answers its external input as channel 4.
        {"TRIG:EDGE:SOUR EXT", "TRIG:EDGE:SOUR?", "CHAN4"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.set);
        // The leading colon roots each header, so a row's header never depends on the path the
        // previous row left.
        ASSERT_TRUE(client.Send(std::string(":") + r.set));
        // The reply must match exactly, including number formatting such as "2e-09", "-1e-04" and
        // "2e+06".
        EXPECT_EQ(client.Query(std::string(":") + r.query), r.reply);
        // An empty error queue after each row shows that the set was accepted, not silently
        // refused while an older value happened to match.
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
    }
    // The clock is not part of the setup: *RST leaves it.
    EXPECT_EQ(client.Query("*RST;:SYST:DATE?;TIME?"), "2024, 02, 29;07, 05, 09.125");
}

// Each row must be refused with exactly one error, and the learn string taken before the rows must
// equal the one taken after them. A refused message therefore may not change any part of the
// setup.
TEST_F(SimCommands, RefusedValuesLeaveErrorsAndChangeNothing) {
    struct Row {
        const char* message;
        int error;
    };
    const Row rows[] = {
        {"CHAN2:RANG 100", -222},
        {"CHAN2:INP GND", -224},
        {"CHAN2:UNIT OHM", -224},
        {"DIG5:THR 9", -222},
        {"DIG16:THR 1", -114},
        {"WAV:SOUR CHAN3", -224},
        {"WAV:SOUR DIG1", -224},
        {"WAV:FORM BIN", -224},
        {"ACQ:MODE AVER", -224},
        {"ACQ:COUN 1", -222},
        {"MARK:X1Y1 POD1", -224},
        {"SYST:DATE 2023,2,29", -222},
        {"SYST:DATE 2024,13,1", -222},
        {"SYST:DATE 2024,1", -109},
        {"SYST:TIME 24,0,0", -222},
        {"SYST:TIME 12,0,x", -104},
        {"*SAV 10", -222},
        {"*SAV two", -104},
        {"*RCL 9", -222},
        {"DISK:LOAD \"missing\"", -256},
        {"DISK:SAVE:SET name", -104},
        {"SYST:SET #14abcd", -224},
        {"SYST:SET 12", -104},
        {"DISP:DATA? PNG", -224},
        {"DISP:DATA? BMP,SCR,ON,NORM,X", -108},
        {"CHAN1:RANG? 2", -108},
        {"*IDN? 1", -108},
        {"*RST 1", -108},
        {"*ESE", -109},
        {"SERV:ACT 1", -108},
        {"SYST:ERR? ALL", -224},
        {"CHAN1:PROT:CLE 1", -108},
        {"DIG CHAN9", -224},
        {"RUN CHAN1", -108},
    };
    // The setup before any refusal. It must not be empty, or the final comparison would pass
    // trivially.
    const std::string before = Learn(client);
    ASSERT_FALSE(before.empty());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        // The appended "*OPC?" always yields a reply. It shows that the line after the refused
        // message was still processed, even for rows that are queries which produce no answer,
        // such as "DISP:DATA? PNG" or "*IDN? 1".
        EXPECT_EQ(client.Query(std::string(r.message) + ";*OPC?"), "1");
        const std::vector<std::string> errors = DrainErrors();
        // This is an ASSERT because errors[0] is indexed next. A row that queued no error must
        // stop there instead of reading past the end.
        ASSERT_EQ(errors.size(), 1u);
        // Only the number before the first comma is compared. For example, "-113,\"Undefined
        // header\"" becomes "-113", which is matched against std::to_string of the expected code.
        EXPECT_EQ(errors[0].substr(0, errors[0].find(',')), std::to_string(r.error));
    }
    // Every row above ran between the two learn queries, so any refused value that leaked into the
    // setup shows up here.
    EXPECT_EQ(Learn(client), before) << "the setup is unchanged";
}

// Misspelled, shortened, extended and wrong-form headers must all give -113. The same headers in
// long, short or mixed-case form must all be accepted.
TEST_F(SimCommands, UnknownHeadersAreUndefinedWhateverTheirForm) {
    // Each entry is a misspelled node, an extra node, or a known header in a form it lacks.
    // Examples are "*IDN" without the '?', "CHAN1:PROT:CLE?" as a query, and "WAV:XINC 1" as a
    // command.
    const char* const unknown[] = {
        "CHAN1:RANGEE 1", "CHANN1:RANG?",    "CHAN1:RAN?",   "MEAS:FREQQ?",
        "WAV:PREAMBL?",   "TIMEBAS:RANG?",   "RUN?",         "WAV:XINC 1",
        "SYST:ERR 1",     "DISP:DATA",       "*IDN",         "*FOO",
        "FOO:BAR?",       "CHAN1:PROT:CLE?", "DIG?",         "CHAN1:PROB:ID 1",
        "MEAS:FREQ:X?",   "OPER 1",          "ACQ:SRATEX 1", "CHAN1:DISPLAYED?",
    };
    for (const char* message : unknown) {
        SCOPED_TRACE(message);
        // "1" alone shows that the unknown header produced no reply and did not stop the "*OPC?"
        // after it.
        EXPECT_EQ(client.Query(std::string(message) + ";*OPC?"), "1");
        // Unlike the refusal test, the whole entry is compared here: the code and its text must
        // both match.
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-113,\"Undefined header\""});
    }
    // Long forms, and their mixes with short forms, in any case, are the same headers.
    const char* const known[] = {
        ":MEASure:FREQuency? CHAN1",
        ":ACQuire:SRATe?",
        ":WAVeform:PREamble?",
        ":TIMebase:RANGe?",
        ":SYSTem:ERRor?",
        ":channel1:probe:skew?",
        ":MARKer:X1Y1source?",
        ":marker:x2position?",
        ":OPERation?",
        ":TERegister?",
        ":OVLRegister?",
        ":DIGital3:THReshold?",
        ":WAVeform:BYTeorder?",
        ":Display:Persistence?",
    };
    // A known query answers before "*OPC?", so the reply has the form "<answer>;1" and cannot
    // equal "1" alone.
    for (const char* message : known) {
        SCOPED_TRACE(message);
        EXPECT_NE(client.Query(std::string(message) + ";*OPC?"), "1");
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
    }
    // Three commands with lowercase optional parts, and no replies of their own, leave "*OPC?" as
    // the only answer on the line.
    EXPECT_EQ(client.Query(":DISK:SAVE:SETup \"a\";:DIGitize;:CDISplay;*OPC?"), "1");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

} // namespace
} // namespace qv::sim::test
