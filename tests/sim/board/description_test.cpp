/*
 * Turns board descriptions written as TOML text into a PlatformDescription and checks both what is
 * read and how wrong text is refused. The tests hand literal text and a file name to
 * ParsePlatform, then look at the nodes, links, registers and module inputs it returns, or at the
 * wording of the InputError it throws. Others reach errors of the file itself through
 * LoadPlatformFile, change a parsed board with ApplyOptionAssignment, or hold the option table
 * against the bytes of HostBlock. Messages carry line numbers, so adding a line to a test text can
 * change what must be expected. Two tests read files under examples, found through
 * LINKINIT_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "board/description.hpp"
#include "board/options.hpp"

namespace linkinit::sim {
namespace {

constexpr const char* kTwoSockets = R"(
[platform]
socketBusBase = 0x7F
[socket1]
linkId = 0x1A
[[link]]
ends = ["socket0.port1", "hub0.port0"]
[[link]]
ends = ["socket1.port1", "hub0.port1"]
)";

// Each key gets a value that can be told from its default where possible, so a key that is read
// but dropped shows up. Keys left out on purpose, such as featureB and ratioMin, show that a
// partly filled table keeps the defaults for the rest.
TEST(Description, ReadsNodesLinksOptionsAndRegisters) {
    const PlatformDescription p = ParsePlatform(R"(
title = "test board"
[platform]
mmcfgBase = 0xC0000000
socketBusBase = 0x7F
hub1Bus = 0x40
bootSocket = 1
[socket0]
revision = 1
[socket1]
linkId = 0x1A
[hub0]
revision = 0x13
frequency = 0
singleSocketReport = { socket1 = true }
[hub1]
hubToHubPort = 1
[[link]]
ends = ["socket1.port1", "hub1.port0"]
up = false
featureA = [true, false]
ratioMax = 22
tuning = { window = [0x80, 0x90], outside = 0x30, at = { "0xb0" = 0x50 } }
[options]
requestedSpeed = 3
stopBeforeSpeed = true
ports.featureBEnable = 0
hub1.port0.featureBEnable = 1
[options.socket0.port1.speedSets.2]
indirectValue = 0x1F
group1 = { upperEnable = 1, upper = 0x44 }
[registers]
"00:14.0+0a0" = 0x12345678
)",
                                                "board.toml");
    EXPECT_EQ(p.title, "test board");
    EXPECT_EQ(p.mmcfgBase, 0xC0000000u);
    // One key fills two fields: where the platform puts its configuration window and the address
    // the module is given. They must agree, or the module would look for registers where the board
    // has none.
    EXPECT_EQ(p.inputs.mmcfgBase, 0xC0000000u);
    EXPECT_EQ(p.inputs.socketBusBase, 0x7F);
    // Sockets count down from socketBusBase: 0x7F for socket0, so 0x7F - 1 = 0x7E for socket1. A
    // hub's bus is given directly, as the next check shows.
    EXPECT_EQ(p.BusOf(kSocket1), 0x7E);
    EXPECT_EQ(p.BusOf(kHub1), 0x40);
    EXPECT_EQ(p.bootSocket, 1);
    EXPECT_EQ(p.nodes[kSocket0].revision, 1);
    EXPECT_EQ(p.nodes[kSocket1].linkId, 0x1A);
    EXPECT_TRUE(p.nodes[kHub1].present);
    EXPECT_EQ(p.nodes[kHub1].hubToHubPort, 1);
    // Giving singleSocketReport as a table switches the report on and also says which sockets it
    // names; socket0 is not in the table and so stays false.
    EXPECT_TRUE(p.nodes[kHub0].singleSocketReport);
    EXPECT_FALSE(p.nodes[kHub0].reportsSocket[0]);
    EXPECT_TRUE(p.nodes[kHub0].reportsSocket[1]);

    // A fatal check, because the next line takes a reference to element 0, which an empty list
    // does not have.
    ASSERT_EQ(p.links.size(), 1u);
    const LinkDescription& l = p.links[0];
    EXPECT_EQ(l.ends[0], (LinkEnd{kSocket1, 1}));
    EXPECT_EQ(l.ends[1], (LinkEnd{kHub1, 0}));
    EXPECT_FALSE(l.up);
    EXPECT_TRUE(l.featureA[0]);
    EXPECT_FALSE(l.featureA[1]);
    // The text has no featureB and no ratioMin: the feature is on by default and the lower ratio
    // is 18, while ratioMax = 22 is taken from the file.
    EXPECT_TRUE(l.featureB[1]);
    EXPECT_EQ(l.ratioMin, 18);
    EXPECT_EQ(l.ratioMax, 22);
    // Tuning is optional on a link, so the test must stop here if it is missing, before the lines
    // below reach through it.
    ASSERT_TRUE(l.tuning);
    // Both bounds belong to the window: 0x80 and 0x90 answer 0x40, a default the text does not
    // give. 0xA0 lies beyond it and takes the outside value 0x30. 0xB0 is outside too, but its own
    // entry under "at" comes first and gives 0x50.
    EXPECT_EQ(l.tuning->StateFor(0x80), 0x40);
    EXPECT_EQ(l.tuning->StateFor(0x90), 0x40);
    EXPECT_EQ(l.tuning->StateFor(0xA0), 0x30);
    EXPECT_EQ(l.tuning->StateFor(0xB0), 0x50);

    EXPECT_EQ(p.inputs.requestedSpeed, 3);
    // Compares the whole flag word, so it also shows that no other run flag was set along with
    // this one.
    EXPECT_EQ(p.inputs.runFlags, kStopBeforeSpeed);
    // The group sets every port, the port's own name wins whatever the order.
    EXPECT_EQ(p.inputs.nodeOptions[kHub0].portOptions[0].featureBEnable, 0);
    EXPECT_EQ(p.inputs.nodeOptions[kHub1].portOptions[0].featureBEnable, 1);
    // A table header and a dotted key lead to the same option names:
    // options.socket0.port1.speedSets.2 is port 1 and set 2, both counted from zero.
    const SpeedParameterSet& set = p.inputs.nodeOptions[kSocket0].portOptions[1].speedSets[2];
    EXPECT_EQ(set.indirectValue, 0x1Fu);
    EXPECT_EQ(set.group1.upper, 0x44);

    ASSERT_EQ(p.registers.size(), 1u);
    // Register names are hexadecimal throughout: in 00:14.0+0a0 the device 14 is 0x14 = 20 and the
    // register is 0xA0.
    EXPECT_EQ(p.registers[0].function.device, 20);
    EXPECT_EQ(p.registers[0].reg, 0xA0u);
    EXPECT_EQ(p.registers[0].value, 0x12345678u);
}

TEST(Description, DefaultsAreABoardThatLetsTheModuleWork) {
    const PlatformDescription p = ParsePlatform(kTwoSockets, "t.toml");
    // Socket0 and hub0 have no table in the text and are present all the same. Socket1 and hub1
    // exist only once described, which is why a link to socket1 without its table is refused
    // below.
    EXPECT_TRUE(p.nodes[kSocket0].present);
    EXPECT_TRUE(p.nodes[kHub0].present);
    EXPECT_FALSE(p.nodes[kHub1].present);  // not described
    EXPECT_EQ(p.nodes[kSocket0].linkId, 0);
    EXPECT_EQ(p.nodes[kHub0].frequency, 2);
    EXPECT_EQ(p.inputs.linkParamEnable, 1);
    EXPECT_EQ(p.inputs.requestedSpeed, 0);
    EXPECT_EQ(p.inputs.postPortOverride, 0);
    EXPECT_EQ(p.inputs.postPort, 0x80);
    EXPECT_EQ(p.inputs.nodeOptions[kSocket1].portOptions[0].featureAEnable, 1);
    EXPECT_EQ(p.inputs.resultFlags, 0u);
    EXPECT_TRUE(p.links[0].up);
    EXPECT_FALSE(p.links[0].atSpeed);
}

// Errors about a key point at the key's line; where a key is missing, as with a link without ends,
// they point at the line of its table.
TEST(Description, BadInputNamesFileLineAndKey) {
    struct Case {
        const char* text;
        const char* message;  // the whole first line of the error
    };
    // Some refusals rest on arithmetic. An apicBase of 0xE0000900 is cut to its 4 KiB page,
    // 0xE0000000, the first address of the default window. A window at 0x08000000 is 256 MiB long
    // and ends at 0x17FFFFFF, past the parameter block at 0x10000000. Device 20 in a register name
    // is 0x20 = 32, one above the highest PCI device number, and 0x09e is not a multiple of 4.
    const Case cases[] = {
        {"[platform]\nspeed = 1\n", "bad.toml:2: platform.speed: unknown key"},
        {"colour = 1\n", "bad.toml:1: colour: unknown key"},
        {"[hub0]\nfrequency = 4\n", "bad.toml:2: hub0.frequency: value 4 out of range (0..3)"},
        {"[socket0]\nlinkId = true\n", "bad.toml:2: socket0.linkId: expected an integer"},
        {"[socket0]\nsecondHub = true\n", "bad.toml:2: socket0.secondHub: unknown key"},
        {"[options]\nrequestedSpeed = 256\n", "bad.toml:2: options.requestedSpeed: value 256 out of range (0..255)"},
        // A table that begins no option name is refused at once, so nesting
        // ends where the names end.
        {"[options.hub0.port2]\nbit22Enable = 1\n", "bad.toml:1: options.hub0.port2: unknown key"},
        {"[options]\nsocket0.port0.featureAEnabel = 1\n",
         "bad.toml:2: options.socket0.port0.featureAEnabel: unknown key (did you mean "
         "\"socket0.port0.featureAEnable\"?)"},
        {"[platfrom]\n", "bad.toml:1: platfrom: unknown key (did you mean \"platform\"?)"},
        {"[options.socket0.prot1]\nfeatureAEnable = 1\n",
         "bad.toml:1: options.socket0.prot1: unknown key (did you mean \"socket0.port1\"?)"},
        {"[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\nratioMni = 1\n",
         "bad.toml:3: link[0].ratioMni: unknown key (did you mean \"ratioMin\"?)"},
        // Boards that contradict themselves.
        {"[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\nratioMin = 24\nratioMax = 18\n",
         "bad.toml:1: link[0].ratioMin: ratioMin 24 is above ratioMax 18"},
        {"[socket1]\nlinkId = 0\n", "bad.toml:2: socket1.linkId: socket0 and socket1 both have link identifier 0"},
        {"[socket0]\nlinkId = 1\n[socket1]\n", "bad.toml:2: socket0.linkId: socket0 and socket1 both have link identifier 1"},
        {"[platform]\napicBase = 0xE0000900\n",
         "bad.toml:2: platform.apicBase: the local APIC page at 0xe0000000 lies inside the configuration window at "
         "0xe0000000..0xefffffff"},
        {"[registers]\n\"-1:00.0+0fc\" = 1\n",
         "bad.toml:2: registers.\"-1:00.0+0fc\": expected a register name \"BB:DD.F+RRR\" (hex, as in traces)"},
        {"[registers]\n\"0:14.0+0a0\" = 1\n",
         "bad.toml:2: registers.\"0:14.0+0a0\": expected a register name \"BB:DD.F+RRR\" (hex, as in traces)"},
        {"[options]\nsocketBusBase = 1\n",
         "bad.toml:2: options.socketBusBase: set in [platform]: it places the hardware too"},
        {"[[link]]\nends = [\"socket0.port1\", \"hub0.port0\"]\n[[link]]\nends = [\"socket0.port1\", \"hub0.port1\"]\n",
         "bad.toml:3: link[1].ends: socket0.port1 is already used by the link at line 1"},
        {"[[link]]\nends = [\"socket1.port1\", \"hub0.port0\"]\n",
         "bad.toml:1: link[0].ends: a link to an absent node (socket1)"},
        {"[[link]]\nends = [\"socket0.port2\", \"hub0.port0\"]\n",
         "bad.toml:2: link[0].ends: expected an end such as \"socket0.port1\" or \"hub1.port0\""},
        {"[[link]]\nup = true\n", "bad.toml:1: link[0].ends: a link needs its two ends"},
        {"[socket1]\n[[link]]\nends = [\"socket0.port0\", \"socket1.port0\"]\ntuning = {}\n",
         "bad.toml:2: link[0].tuning: tuning needs a hub at an end of the link"},
        {"[hub1]\n", "bad.toml:1: platform.hub1Bus: hub1 is present but has no bus"},
        {"[platform]\nmmcfgBase = 0x08000000\n",
         "bad.toml:2: platform.mmcfgBase: the configuration window would cover the parameter block at 0x10000000"},
        {"[registers]\n\"00:14.0+09e\" = 1\n", "bad.toml:2: registers.\"00:14.0+09e\": the register must be 32-bit aligned"},
        {"[registers]\n\"00:20.0+09c\" = 1\n",
         "bad.toml:2: registers.\"00:20.0+09c\": expected a register name \"BB:DD.F+RRR\" (hex, as in traces)"},
        {"[platform\n", "bad.toml:1: "},  // the parser's own words follow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParsePlatform(c.text, "bad.toml");
            // Reached only when the parser did not throw. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const InputError& e) {
            const std::string what = e.what();
            // Compares only as much of the error as the case spells out. That lets the parser's
            // own words, a list of known keys or further lines follow without being written here.
            EXPECT_EQ(what.substr(0, std::string(c.message).size()), c.message);
        }
    }
}

// Boards a user may mean, to show the module a fault: they load, and the
// warning names the key.
TEST(Description, BoardsThatShowAFaultLoadWithAWarning) {
    // The last case sets hub1Bus because hub1 without a bus is an error, not a warning, and the
    // board would not load at all.
    const std::pair<const char*, const char*> cases[] = {
        {"[socket0]\npresent = false\n", "w.toml:2: socket0.present: the platform boots from socket0, which is absent"},
        {"[platform]\nbootSocket = 1\n", "w.toml:2: platform.bootSocket: the platform boots from socket1, which is absent"},
        {"[hub0]\nsecondHub = true\n", "w.toml:2: hub0.secondHub: hub 0 reports a second hub, but hub1 is absent"},
        {"[platform]\nhub1Bus = 0x20\n[hub1]\n[hub0]\nsecondHub = false\n",
         "w.toml:5: hub0.secondHub: hub 0 reports no second hub, but hub1 is present"},
    };
    for (const auto& [text, warning] : cases) {
        SCOPED_TRACE(text);
        const PlatformDescription p = ParsePlatform(text, "w.toml");
        // Exactly one warning is asked for, so a second one caused by the same key also fails. The
        // check is fatal because the next line reads element 0.
        ASSERT_EQ(p.warnings.size(), 1u);
        EXPECT_EQ(p.warnings[0], warning);
    }
    // The counterpart: a consistent board loads without any warning.
    EXPECT_TRUE(ParsePlatform(kTwoSockets, "t.toml").warnings.empty());
}

// Input far beyond any real board ends in a clean refusal, before the TOML
// reader recurses or the loader's memory grows with it.
TEST(Description, HostileFilesAreRefusedCleanly) {
    // Gives the error text or the word "accepted", so both outcomes can be checked by one
    // comparison. An exception of another type is not caught and fails the test. The std::string
    // return type is needed: a plain pointer from what() would outlive the exception it points
    // into.
    const auto refused = [](const std::string& text) -> std::string {
        try {
            ParsePlatform(text, "h.toml");
        } catch (const InputError& e) {
            return e.what();
        }
        return "accepted";
    };
    std::string dotted = "[options]\n";
    // Makes one key of 100000 parts, far deeper than the limit of 32 dots, to show that the line
    // is turned away before anything recurses over it.
    for (int i = 0; i < 100000; ++i) dotted += "a.";
    EXPECT_EQ(refused(dotted + "b = 1\n"),
              "h.toml:2: more than 32 dots on a line: no key of a board description nests that deep");
    EXPECT_EQ(refused("[options." + dotted.substr(10) + "b]\n"),
              "h.toml:1: more than 32 dots on a line: no key of a board description nests that deep");
    // Dots inside strings and comments are not keys.
    EXPECT_EQ(refused("title = \"" + std::string(100, '.') + "\" # " + std::string(100, '.') + "\n"), "accepted");
    // Characters beyond ASCII: the TOML reader's whitespace test is undefined
    // for many of them, so none is taken, not even in a string or comment.
    EXPECT_EQ(refused("title\xc3\xa9 = 1\n"),
              "h.toml:1: a byte beyond ASCII (0xc3): a board description is ASCII text");
    // The byte sits on the second line of a multi-line string, after a backslash that joins the
    // lines; the message still counts lines of the file.
    EXPECT_EQ(refused("title = \"\"\"caf \\\n  \xc3\xa9\"\"\"\n"),
              "h.toml:2: a byte beyond ASCII (0xc3): a board description is ASCII text");
    // This line is not valid TOML either, yet the error is about the byte: the ASCII check comes
    // before the syntax is read.
    EXPECT_EQ(refused("'' = 1'kk\xef\xb1\xbf'\n"),
              "h.toml:1: a byte beyond ASCII (0xef): a board description is ASCII text");
    EXPECT_EQ(refused("# \xc3\xa9\n"), "h.toml:1: a byte beyond ASCII (0xc3): a board description is ASCII text");
    // The byte order mark is the one exception to the ASCII rule, at the start of the text. In the
    // literal the escape \xbf ends only because t is not a hex digit; a key starting with a to f
    // would be swallowed by it.
    EXPECT_EQ(refused("\xef\xbb\xbftitle = \"a board saved with a byte order mark\"\n"), "accepted");
    // Text that breaks the TOML reader's own preconditions (assertions in a
    // debug build) gets its error message, in every build.
    EXPECT_EQ(refused("[~\n"),
              "h.toml:1: not TOML (in a key): expected bare key starting character or string delimiter, saw '~'");
    EXPECT_EQ(refused("d=[}\n"), "h.toml:1: not TOML (in a value): could not determine value type");
    EXPECT_EQ(refused("d=0--------e 9\n"), "h.toml:1: not TOML (in a value): could not determine value type");
    // Tables nested one inside the other, each on its own line.
    std::string nested;
    for (int i = 1; i < 30; ++i) {
        nested += "[options";
        for (int j = 0; j < i; ++j) nested += ".socket0";
        nested += "]\n";
    }
    EXPECT_EQ(refused(nested), "h.toml:2: options.socket0.socket0: unknown key (did you mean \"socket0.port0\"?)");
    // A key too long to show is cut.
    const std::string what = refused("[platform]\n" + std::string(5000, 'k') + " = 1\n");
    // The shown key is cut at 120 characters: the 9 of "platform." plus 111 of the 5000 k's. With
    // nothing similar to suggest, the message lists the known keys.
    EXPECT_EQ(what, "h.toml:2: platform." + std::string(111, 'k') +
                        "...: unknown key (known: mmcfgBase, socketBusBase, hub1Bus, bootSocket, apicBase)");
}

// /dev/zero has no end, so the test finishes only if the loader stops reading at its limit instead
// of first taking in the whole file. The paths and the system's error text assume a Unix-like
// machine.
TEST(Description, UnreadableFilesAreRefusedCleanly) {
    const std::pair<const char*, const char*> cases[] = {
        {"/nonexistent/board.toml", "/nonexistent/board.toml: cannot open the file: No such file or directory"},
        {"/tmp", "/tmp: is a directory, not a file"},
        {"/dev/zero", "/dev/zero: longer than 1024 KiB, far larger than any real one; refused"},
    };
    for (const auto& [path, message] : cases) {
        try {
            LoadPlatformFile(path);
            ADD_FAILURE() << path << " accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// ApplyOptionAssignment changes the description in place, so the assignments build on one another
// and on what the text set.
TEST(Description, CommandLineOptionsOverrideTheFile) {
    PlatformDescription p = ParsePlatform(kTwoSockets, "t.toml");
    ApplyOptionAssignment(p, "requestedSpeed=0x20");
    ApplyOptionAssignment(p, "hubPorts.featureAEnable=0");
    ApplyOptionAssignment(p, "stopBeforeRouting=true");
    ApplyOptionAssignment(p, "postPort=0x84");
    EXPECT_EQ(p.inputs.requestedSpeed, 0x20);
    // The hubPorts group reaches the ports of hub1 even though this board has no hub1, and the
    // next line shows that socket ports keep their default of 1.
    EXPECT_EQ(p.inputs.nodeOptions[kHub1].portOptions[1].featureAEnable, 0);
    EXPECT_EQ(p.inputs.nodeOptions[kSocket0].portOptions[1].featureAEnable, 1);
    EXPECT_EQ(p.inputs.runFlags, kStopBeforeRouting);
    EXPECT_EQ(p.inputs.postPort, 0x84);

    // Numbers are unsigned: -1 is refused as not being a number, not as out of range, and 0x needs
    // at least one digit after it. A flag takes 0 or 1 besides true and false.
    const std::pair<const char*, const char*> bad[] = {
        {"requestedSpeed", "--set: requestedSpeed: expected NAME=VALUE"},
        {"colour=1", "--set: colour: unknown option; 'linkinit-sim options' lists them"},
        {"requestedSpeeed=1",
         "--set: requestedSpeeed: unknown option (did you mean \"requestedSpeed\"?); 'linkinit-sim options' lists "
         "them"},
        {"linkParamEnable=300", "--set: linkParamEnable: value 300 out of range (0..255)"},
        {"stopBeforeSpeed=2", "--set: stopBeforeSpeed: value 2 out of range (0..1)"},
        {"linkParamEnable=-1", "--set: linkParamEnable: expected a number (decimal or 0x hex), true or false"},
        {"linkParamEnable=0x", "--set: linkParamEnable: expected a number (decimal or 0x hex), true or false"},
    };
    for (const auto& [text, message] : bad) {
        try {
            // All cases work on the same description, which is enough here because each one must
            // be refused.
            ApplyOptionAssignment(p, text);
            ADD_FAILURE() << text << " accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

TEST(Description, CommandLineSetsBoardValues) {
    PlatformDescription p = ParsePlatform(kTwoSockets, "t.toml");
    // Each value is checked against the board as it stands at that moment, so every step has to
    // leave a consistent board. Setting atSpeed, for example, needs the hub frequency at 0, 1 or
    // 2, and it is 1 by then.
    for (const char* set : {"hub0.frequency=1", "hub0.revision=0x13", "socket1.revision=7", "link[1].up=false",
                            "link[0].ratioMin=20", "link[0].ratioMax=22", "link[0].bootRatio=14",
                            "link[1].featureA=0", "link[0].featureB=0", "link[0].atSpeed=1"}) {
        ApplyOptionAssignment(p, set);
    }
    EXPECT_EQ(p.nodes[kHub0].frequency, 1);
    EXPECT_EQ(p.nodes[kHub0].revision, 0x13);
    EXPECT_EQ(p.nodes[kSocket1].revision, 7);
    EXPECT_FALSE(p.links[1].up);
    EXPECT_TRUE(p.links[0].up);
    EXPECT_EQ(p.links[0].ratioMin, 20);
    EXPECT_EQ(p.links[0].ratioMax, 22);
    EXPECT_EQ(p.links[0].bootRatio, 14);
    EXPECT_TRUE(p.links[0].atSpeed);
    // A single value for featureA or featureB applies to both ends of the link, where the file may
    // also give a pair. Link 0 keeps featureA and shows that the index was respected.
    EXPECT_FALSE(p.links[1].featureA[0] || p.links[1].featureA[1]);
    EXPECT_TRUE(p.links[0].featureA[0] && p.links[0].featureA[1]);
    EXPECT_FALSE(p.links[0].featureB[0] || p.links[0].featureB[1]);

    const std::pair<const char*, const char*> bad[] = {
        {"link[2].up=1", "--set: link[2].up: the board has 2 links, link[0] to link[1] (t.toml)"},
        {"socket0.frequency=1", "--set: socket0.frequency: unknown option; 'linkinit-sim options' lists them"},
        {"hub0.frequency=4", "--set: hub0.frequency: value 4 out of range (0..3)"},
        {"link[0].ratioMax=128", "--set: link[0].ratioMax: value 128 out of range (0..127)"},
        // The board the value would make is checked as the loader checks a file.
        {"hub0.frequency=3", "t.toml:6: link[0].atSpeed: a link at speed needs its hub's frequency field at 0, 1 or 2"},
    };
    for (const auto& [text, message] : bad) {
        try {
            // Each case gets its own copy, so whatever a refused assignment leaves behind cannot
            // affect the next one.
            PlatformDescription q = p;
            ApplyOptionAssignment(q, text);
            ADD_FAILURE() << text << " accepted";
        } catch (const InputError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
    }
}

// Counts how many option names cover each byte, so a forgotten field shows as 0 and two
// overlapping ones as 2. A new input field in HostBlock needs an entry in OptionFields to pass.
TEST(Description, OptionNamesCoverEveryInputByteOfTheBlock) {
    // Every byte the caller fills (0x005..0x2D6 except the unnamed node bytes)
    // has exactly one name; outputs and the context have none.
    std::vector<int> names(sizeof(HostBlock), 0);
    for (const OptionField& f : OptionFields()) {
        // Masked entries name bits inside a byte, and several may share one, so counting them
        // would spoil the sum. The byte still needs an unmasked name of its own.
        if (f.mask) continue;
        for (int i = 0; i < f.width; ++i) names[f.offset + i]++;
    }
    for (uint32_t off = 0x005; off < 0x2D7; ++off) {
        // The node records start at 0x10 and repeat every sizeof(NodeOptions) bytes. Below 0x10
        // the unsigned subtraction wraps, which does no harm because the next line tests off >=
        // 0x10 itself.
        const uint32_t inNode = (off - 0x10) % sizeof(NodeOptions);
        // The four records of 177 bytes fill 0x10 up to 0x2D4, and bytes 172 to 175 of each have
        // no name. For the first record these are 0xBC to 0xBF.
        const bool unnamed = off >= 0x10 && off < 0x2D4 && inNode >= 172 && inNode < 176;
        EXPECT_EQ(names[off], unnamed ? 0 : 1) << DescribeHostOffset(off);
    }
    EXPECT_EQ(DescribeHostOffset(0x582), "resultFlags");
    // The sum walks down the layout: 0x10 to the nodes, 177 past socket0, 84 past port0, 15 to the
    // speed sets, 23 past set 0, 11 to group2 and 1 to its upper byte, offset 327 in all.
    EXPECT_EQ(DescribeHostOffset(0x10 + 177 + 84 + 15 + 23 + 11 + 1), "socket1.port1.speedSets.1.group2.upper");
    // A byte inside a wider field is shown as the field's name plus its distance from the start;
    // postPort begins at 0x2D5. The context has no finer names, so any byte in it is described
    // this way.
    EXPECT_EQ(DescribeHostOffset(0x2D6), "postPort+1");
    EXPECT_EQ(DescribeHostOffset(0x317 + 0x1A), "linkContext+0x1a");
}

TEST(Description, BuiltinPlatformIsTheTypicalExample) {
    std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/examples/two-sockets-one-hub.toml");
    std::stringstream text;
    text << in.rdbuf();
    // The built-in text must equal the example byte for byte, comments and spacing included, so a
    // change to one has to be made to the other.
    EXPECT_EQ(text.str(), BuiltinPlatformText());
    const PlatformDescription p = BuiltinPlatform();
    EXPECT_EQ(p.source, "built-in");
    EXPECT_TRUE(p.nodes[kSocket1].present);
    EXPECT_FALSE(p.nodes[kHub1].present);
    EXPECT_EQ(p.links.size(), 3u);
}

}  // namespace
}  // namespace linkinit::sim

namespace linkinit::sim {
namespace {

// Keeps the documentation honest by loading the first toml block of the examples' README as a
// board. Changing that block may mean changing the values expected here.
TEST(Description, TheDocumentedExampleIsAValidBoard) {
    std::ifstream in(std::string(LINKINIT_SOURCE_DIR) + "/examples/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string doc = text.str();
    const size_t begin = doc.find("```toml\n");
    // Also stops the test when the README cannot be opened: the text is then empty and the search
    // finds nothing.
    ASSERT_NE(begin, std::string::npos);
    // The opening fence with its line break is 8 characters long. Searching from begin + 8 skips
    // it, so the next fence found is the closing one, and the same 8 comes off the length below.
    const size_t end = doc.find("```", begin + 8);
    const PlatformDescription p = ParsePlatform(doc.substr(begin + 8, end - begin - 8), "README.md");
    EXPECT_EQ(p.links.size(), 4u);
    EXPECT_TRUE(p.nodes[kHub1].present);
    EXPECT_EQ(p.inputs.nodeOptions[kHub1].portOptions[0].featureBEnable, 0);
    EXPECT_EQ(p.inputs.nodeOptions[kSocket0].portOptions[1].speedSets[2].group1.upper, 0x30);
}

}  // namespace
}  // namespace linkinit::sim
