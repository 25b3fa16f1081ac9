// The simulator's SCPI behaviour, seen from a client over a loopback socket.
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::sim::test {
namespace {

class SimProtocol : public ::testing::Test {
protected:
    // Unlike the measurement fixture, no channels are switched on, so tests see the default state.
    void SetUp() override { ASSERT_TRUE(client.Connected()); }

    std::vector<std::string> DrainErrors() { return test::DrainErrors(client); }

    StartedSim started;
    CScopeSim& sim = started.sim;
    SimClient client{sim.Port()};
};

TEST_F(SimProtocol, IdentifiesWithManufacturerModelSerialAndFirmware) {
    EXPECT_EQ(client.Query("*IDN?"), "Quorvel Technologies," + std::string(kDefaultModel) + "," +
                                         std::string(kDefaultSerial) + "," +
                                         std::string(kDefaultFirmware));

    // A second simulator runs next to the fixture's own on a separate port. Its header in lower
    // case is still accepted.
    StartedSim other(SimOptions{.model = "QT-9000", .serial = "SN123"});
    SimClient c(other.sim.Port());
    EXPECT_EQ(c.Query("*idn?"),
              "Quorvel Technologies,QT-9000,SN123," + std::string(kDefaultFirmware));
}

TEST_F(SimProtocol, CommonCommands) {
    // 36 is 0x04 | 0x20, bits 2 and 5.
    EXPECT_EQ(client.Query("*ESE 36;*ESE?"), "36");
    EXPECT_EQ(client.Query("*SRE 32;*SRE?"), "32");
    EXPECT_EQ(client.Query("*OPC?"), "1");
    EXPECT_EQ(client.Query("*TST?"), "0");
    EXPECT_EQ(client.Query("*OPT?"), "0");
    // Stopped, no trigger comes to set bit 0 of the status byte.
    EXPECT_EQ(client.Query(":STOP;*CLS;*STB?"), "0");
    // *OPC sets bit 0 of the event status register.
    EXPECT_EQ(client.Query("*OPC;*ESR?"), "1");
    EXPECT_EQ(client.Query("*ESR?"), "0") << "*ESR? clears the register";

    // An error: the queue is not empty (bit 2), and with *ESE 32 the command-error bit shows
    // in the summary (bit 5), which *SRE 32 makes a service request (bit 6).
    ASSERT_TRUE(client.Send("NOSUCH?"));
    // 0x04 | 0x20 | 0x40 is 100.
    EXPECT_EQ(client.Query("*STB?"), std::to_string(0x04 | 0x20 | 0x40));
    EXPECT_EQ(client.Query("*CLS;*STB?;*ESR?"), "0;0");
    EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"") << "*CLS empties the queue";

    // RANG? after *RST continues the CHAN1 path. The default range of 8 shows the 2 set just
    // before is gone.
    EXPECT_EQ(client.Query("CHAN1:RANG 2;*RST;RANG?"), "8") << "*RST restores defaults";
    EXPECT_EQ(client.Query("*ESE?"), "36") << "*RST leaves the enable registers alone";

    EXPECT_TRUE(sim.Preset("*TST?", "4"));
    // A preset keyed "*OPT" without '?' still sets what *OPT? answers.
    EXPECT_TRUE(sim.Preset("*OPT", "MSO,MEM"));
    EXPECT_EQ(client.Query("*TST?;*OPT?"), "4;MSO,MEM");
}

TEST_F(SimProtocol, SaveAndRecallSetups) {
    // Slot 3 saves the 0.25 offset. The offset is then changed to 1, and recalling slot 3 brings
    // back 0.25.
    EXPECT_EQ(client.Query("CHAN1:OFFS 0.25;*SAV 3;OFFS 1;*RCL 3;OFFS?"), "0.25");
    ASSERT_TRUE(client.Send("*RCL 7"));
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{"-222,\"Data out of range\""});
}

// Each bad message sets its event status bit and queues its error.
TEST_F(SimProtocol, BadCommandsAndQueriesSetEventStatusBits) {
    struct Case {
        const char* message;
        // 0x20 marks command errors (header, syntax, parameter form), and 0x10 marks execution
        // errors (value refused).
        int esr;
        const char* error;
    };
    const Case cases[] = {
        {"NOSUCH:HEADER?", 0x20, "-113,\"Undefined header\""},
        {"*IDN", 0x20, "-113,\"Undefined header\""},
        {"*FOO", 0x20, "-113,\"Undefined header\""},
        {"CHAN1::RANG 1", 0x20, "-102,\"Syntax error\""},
        {"CHAN1:RANG", 0x20, "-109,\"Missing parameter\""},
        {"CHAN1:RANG 1,2", 0x20, "-108,\"Parameter not allowed\""},
        {"CHAN1:RANG volts", 0x20, "-104,\"Data type error\""},
        {"CHAN5:RANG?", 0x20, "-114,\"Header suffix out of range\""},
        {"DIG16:DISP 1", 0x20, "-114,\"Header suffix out of range\""},
        {"WAV:XINC 1", 0x20, "-113,\"Undefined header\""},
        {"CHAN1:RANG 1000", 0x10, "-222,\"Data out of range\""},
        {"CHAN1:INP XYZ", 0x10, "-224,\"Illegal parameter value\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ASSERT_TRUE(client.Send(c.message));
        // Reading *ESR? clears it, so each case sees only the bit its own message set.
        EXPECT_EQ(client.Query("*ESR?"), std::to_string(c.esr));
        EXPECT_EQ(DrainErrors(), std::vector<std::string>{c.error});
    }
    EXPECT_EQ(client.Query("CHAN1:RANG?"), "8") << "a refused value is not stored";

    sim.PushError(-350);
    sim.PushError(-420);
    // Errors pushed directly set their own bits: -350 gives 0x08 and -420 gives 0x04.
    EXPECT_EQ(client.Query("*ESR?"), std::to_string(0x08 | 0x04));
    DrainErrors();
}

TEST_F(SimProtocol, ErrorQueueIsFifoInBothForms) {
    sim.PushError(-222);
    sim.PushError(101, "Custom device error");
    ASSERT_TRUE(client.Send("NOSUCH?"));
    // The two pushed errors come out before the one from NOSUCH?, in arrival order. The STR form
    // and a lower-case header read from the same queue.
    EXPECT_EQ(client.Query("SYST:ERR?"), "-222,\"Data out of range\"");
    EXPECT_EQ(client.Query("SYST:ERR? STR"), "101,\"Custom device error\"");
    EXPECT_EQ(client.Query(":system:error? str"), "-113,\"Undefined header\"");
    EXPECT_EQ(client.Query("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(client.Query("SYST:ERR? STR"), "0,\"No error\"");
}

TEST_F(SimProtocol, ErrorQueueOverflowKeepsOldestAndSaysSo) {
    for (int i = 0; i < 35; ++i) {
        sim.PushError(-222);
    }
    const std::vector<std::string> errors = DrainErrors();
    // More errors are pushed than the queue holds. The oldest are kept, and the last slot holds
    // the overflow entry instead of the newest error, so exactly kErrorQueueSize entries come
    // back.
    ASSERT_EQ(errors.size(), CScpiEngine::kErrorQueueSize);
    EXPECT_EQ(errors.front(), "-222,\"Data out of range\"");
    EXPECT_EQ(errors.back(), "-350,\"Queue overflow\"");
}

TEST_F(SimProtocol, CompoundMessagesFollowTheHeaderPath) {
    struct Case {
        const char* message;
        const char* reply;
    };
    const Case cases[] = {
        // relative headers continue the path of the previous unit
        {":CHAN2:RANG 2;OFFS 0.5;:CHAN2:OFFS?;RANG?", "0.5;2"},
        {":TIM:RANG?;POS?;REF?;:ACQ:SRAT?", "0.005;0;CENT;1e+06"},
        // a leading ':' goes back to the root; without it the path goes on
        {":CHAN3:OFFS 1;:CHAN3:OFFS?;:CHAN1:OFFS?", "1;0"},
        // common commands leave the path alone; blanks after ';' are fine
        {"CHAN4:OFFS 2; *CLS; OFFS?", "2"},
        {"*OPC?;*IDN?;:CHAN4:OFFS?", "1;Quorvel Technologies,QTK04004,QV00000001,1.00.0000;2"},
        // ';' inside a quoted string does not split
        {"CHAN1:LAB 'a;b';LAB?", "\"a;b\""},
        {"CHAN1:LAB \"say \"\"hi\"\"\";LAB?", "\"say \"\"hi\"\"\""},
        // each message starts at the root again
        {"OFFS?", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // An empty reply marks a message expected to fail: it is sent without reading, and its
        // error is checked instead.
        if (*c.reply == '\0') {
            ASSERT_TRUE(client.Send(c.message));
            EXPECT_EQ(client.Query("SYST:ERR?"), "-113,\"Undefined header\"");
        } else {
            EXPECT_EQ(client.Query(c.message), c.reply);
        }
    }
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimProtocol, ShortLongAndCaseFormsAreOneHeader) {
    const char* const sets[] = {"CHANnel2:RANGe 1.5", "CHAN2:RANG 1.5", ":chan2:range 1.5",
                                "Channel2:Rang 1.5"};
    const char* const queries[] = {"CHAN2:RANG?", ":CHANNEL2:RANGE?", "chan2:rang?"};
    for (const char* set : sets) {
        SCOPED_TRACE(set);
        // *RST before each set keeps a value left by the previous set from passing the queries.
        ASSERT_TRUE(client.Send("*RST"));
        ASSERT_TRUE(client.Send(set));
        for (const char* q : queries) {
            EXPECT_EQ(client.Query(q), "1.5") << q;
        }
    }
    // The suffix defaults to 1 inside a header.
    EXPECT_EQ(client.Query("CHAN:RANG 3;:CHAN1:RANG?;:CHANNEL:RANG?"), "3;3");
    // Character data is kept in short form; booleans as 1 and 0.
    EXPECT_EQ(client.Query("TIM:REF center;REF?"), "CENT");
    EXPECT_EQ(client.Query("TIM:REFERENCE Right;REF?"), "RIGH");
    EXPECT_EQ(client.Query("CHAN1:INP dc50;INP?"), "DC50");
    EXPECT_EQ(client.Query("WAV:SOUR channel3;SOUR?"), "CHAN3");
    EXPECT_EQ(client.Query("CHAN2:DISP ON;DISP?;DISP OFF;DISP?;DISP 1;DISP?"), "1;0;1");
    // A count is stored as a whole number, so 8.4 becomes 8.
    EXPECT_EQ(client.Query("ACQ:COUN 8.4;COUN?"), "8");
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});
}

TEST_F(SimProtocol, StoreAnswersWithLastSetValueOrDefault) {
    EXPECT_EQ(client.Query("CHAN1:RANG?;:CHAN1:DISP?;:CHAN2:DISP?;:ACQ:MODE?"), "8;1;0;RTIM");
    EXPECT_EQ(client.Query("CHAN2:PROB 10;PROB?"), "10");
    // Value takes the header in long form and answers the stored text.
    EXPECT_EQ(sim.Value("CHANNEL2:PROBE"), "10");

    // MIN, MAX, DEF and extra keywords of numeric properties.
    EXPECT_EQ(client.Query("ACQ:SRAT 1e9;SRAT?;SRAT MAX;SRAT?;SRAT 1e6"), "1e+09;4e+09");
    EXPECT_EQ(client.Query("ACQ:POIN AUTO;POIN?"), "AUTO");
    // DEF is answered as MIN, and +2.5E-1 is stored in normal form as 0.25.
    EXPECT_EQ(client.Query("DISP:PERS INF;PERS?;PERS DEF;PERS?;PERS +2.5E-1;PERS?"),
              "INF;MIN;0.25");

    // Keyed values: one per source; MEAS:DEF repeats its key.
    EXPECT_EQ(client.Query("TRIG:LEV CHAN2,0.5;LEV? CHAN2;LEV? CHAN1;LEV? channel2"), "0.5;0;0.5");
    EXPECT_EQ(client.Query("MEAS:DEF? THR;DEF? DELT"), "THR,STAN,ALL;DELT,RIS,1,MIDD,RIS,1,MIDD");
    EXPECT_EQ(client.Query("MEAS:DEF THR,PERC,90,50,10;DEF? THR"), "THR,PERC,90,50,10");
    EXPECT_EQ(client.Query("TRIG:ADV:PATT:LOG CHAN1,HIGH;LOG? CHAN1;LOG? CHAN2"), "HIGH;DONT");

    // Measurements answer; installing one changes nothing.
    EXPECT_EQ(client.Query(":MEAS:VPP CHAN1;:MEAS:VPP? CHAN1;:MEAS:FREQ?"), "2;1000");

    // Presets reach read-only values.
    EXPECT_TRUE(sim.Preset(":WAV:XINC", "2e-9"));
    EXPECT_TRUE(sim.Preset("TRIG:LEV CHAN3", "1.25"));
    EXPECT_EQ(client.Query("WAV:XINC?;:TRIG:LEV? CHAN3"), "2e-9;1.25");
    // A header with an empty node is refused by Preset.
    EXPECT_FALSE(sim.Preset("CHAN1::X", "1"));
    EXPECT_EQ(sim.Value("NOSUCH:THING"), std::nullopt);

    EXPECT_EQ(client.Query("*RST;:CHAN2:PROB?;:WAV:XINC?"), "1;1e-06") << "*RST clears everything";
    EXPECT_EQ(DrainErrors(), std::vector<std::string>{});

    // Headers the instrument does not know are errors, not stored values.
    EXPECT_EQ(client.Query(":FOO:BAR 1,ABC;:FOO:BAR?;:RUN?;*OPC?"), "1");
    EXPECT_FALSE(sim.Preset("FOO:BAR", "1"));
    EXPECT_EQ(DrainErrors(), std::vector<std::string>(3, "-113,\"Undefined header\""));
}

TEST_F(SimProtocol, WaveformDataIsADefiniteLengthBlock) {
    ASSERT_TRUE(sim.Preset("WAV:POIN", "300"));
    ASSERT_TRUE(client.Send(":WAV:FORM BYTE;:WAV:DATA?"));
    // A definite-length block starts with '#', one digit giving how many length digits follow,
    // then the length: "#3300" is 3 digits, 300 bytes.
    ASSERT_EQ(client.ReadBytes(5), "#3300");
    const std::string data = client.ReadBytes(300);
    ASSERT_EQ(data.size(), 300u);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The preset data is a byte ramp, so sample i holds i modulo 256.
        ASSERT_EQ(static_cast<unsigned char>(data[i]), i % 256) << i;
    }
    EXPECT_EQ(client.ReadBytes(1), "\n");

    // Words double the length; a block joins other replies like any reply.
    ASSERT_TRUE(sim.Preset("WAV:POIN", "5"));
    ASSERT_TRUE(client.Send(":WAV:FORM WORD;*OPC?;:WAV:DATA?;*OPC?"));
    // Five words are 10 bytes, giving "#210". With "1;" before and ";1\n" after, the line is 19
    // bytes.
    EXPECT_EQ(client.ReadBytes(19), std::string("1;#210\0\1\2\3\4\5\6\7\x8\x9;1\n", 19));
}

TEST_F(SimProtocol, BlocksInCommandsMayHoldTerminators) {
    // A learn string holds line feeds; sent back, it is one message all the same.
    ASSERT_TRUE(client.Send("CHAN1:OFFS 0.75;*LRN?"));
    // ":SYST:SET #" is 11 bytes; the 12th is the count of length digits.
    const std::string header = client.ReadBytes(12);
    ASSERT_EQ(header.substr(0, 11), ":SYST:SET #");
    const std::size_t digits = static_cast<std::size_t>(header[11] - '0');
    const std::string length = client.ReadBytes(digits);
    const std::string data = client.ReadBytes(std::stoul(length));
    ASSERT_EQ(client.ReadBytes(1), "\n");
    // The block holds a line feed, so only its length can tell where the message ends.
    ASSERT_NE(data.find('\n'), std::string::npos);
    const std::string learn = header + length + data;

    ASSERT_TRUE(client.Send("*RST;:CHAN1:OFFS?"));
    EXPECT_EQ(client.ReadLine(), "0");
    ASSERT_TRUE(client.SendRaw(learn + "\n"));
    EXPECT_EQ(client.Query("CHAN1:OFFS?;:SYST:ERR?"), "0.75;0,\"No error\"");
    // The log's third entry, after the two earlier messages, is the whole learn string, so its
    // line feeds did not split it.
    EXPECT_EQ(sim.Log().at(2), learn);
}

TEST_F(SimProtocol, ClientsFollowOneAnother) {
    EXPECT_EQ(client.Query("CHAN1:OFFS 0.125;OFFS?"), "0.125");
    // The first client closes before the second connects.
    client.Close();
    SimClient second(sim.Port());
    ASSERT_TRUE(second.Connected());
    EXPECT_EQ(second.Query("CHAN1:OFFS?"), "0.125") << "the instrument keeps its state";
    second.Close();
    SimClient third(sim.Port());
    EXPECT_EQ(third.Query("*OPC?"), "1");
}

TEST_F(SimProtocol, CarriageReturnBeforeTerminatorIsIgnored) {
    ASSERT_TRUE(client.SendRaw("*IDN?\r\n"));
    EXPECT_EQ(client.ReadLine()->substr(0, 20), "Quorvel Technologies");
    // The carriage returns before each line feed and at the end are dropped, so the string is two
    // messages, and only the query replies.
    EXPECT_EQ(client.Query("CHAN1:OFFS 1\r\n:CHAN1:OFFS?\r"), "1");
    EXPECT_EQ(sim.Log().front(), "*IDN?\r") << "the log keeps what arrived";
}

} // namespace
} // namespace qv::sim::test
