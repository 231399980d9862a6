// SPDX-License-Identifier: BSD-2-Clause
// Copyright (c) 2026-2027 The mp3d developers
// The mp3d program as a user runs it: files and pipes, tags, gapless
// trimming, WAV files that other tools read back, and every error path with
// its exact message and exit status.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_loop.h"
#include "mp3d_stream.h"
#include "stream_info.h"
#include "tag_builder.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the built tool through the shell, in a scratch folder for each test, and checks the exit
// status, the text on both streams and the files left behind. Cli::sh() is the usual path: it
// assembles one command line, captures the streams in hidden files and returns them as an Outcome.
// Inputs come from the data folder, are often wrapped by the tags:: builders, and are written with
// file() or spit(). Expected samples come from the in-process host loop, from the tool's own raw
// output or from outside programs, and checks that need such a program are mostly skipped where it
// is not installed. Paths in the scratch folder go through q() before they enter a command.
std::string q(const std::string &s) {
    std::string r = "'";
    // Nothing can be escaped inside single quotes in a shell, so a quote closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'. Other characters pass
    // unchanged, newlines included.
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

std::string tool_cmd() {
    std::string emu = MP3D_TOOL_EMULATOR;
    // The emulator's text goes in unquoted, so the shell splits it and it may carry arguments of
    // its own; only the tool's path is quoted.
    return (emu.empty() ? "" : emu + " ") + q(MP3D_TOOL);
}

std::string slurp(const std::string &path) {
    const Bytes b = ts::read_file(path);
    return std::string(b.begin(), b.end());
}

// Truncates and rewrites the file. ASSERT_TRUE ends only this function, which is why it returns
// void: when the open fails the test is marked as failed, but the caller carries on.
void spit(const std::string &path, const Bytes &b) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f) << path;
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// What one shell run left behind: the exit status, or -1 when the shell itself did not exit
// normally, and the text captured from the two streams.
struct Outcome {
    int status;
    std::string out, err;
};

// Googletest builds a new object for each test, so each one gets a folder of its own, and TearDown
// removes it with its subfolders even after a fatal assertion. Tests can therefore reuse file
// names and compare a full listing of dir with what they expect in it.
class Cli : public ::testing::Test {
protected:
    void SetUp() override { dir = ts::temp_dir(); }
    void TearDown() override { ts::run("rm -rf " + q(dir)); }

    // Runs `pre TOOL args post` in a shell: `pre` may pipe into the tool,
    // `post` redirect its standard input or output.
    Outcome sh(const std::string &args, const std::string &pre = "",
               const std::string &post = "< /dev/null", const std::string &cwd = "") {
        // listing() reports dot files too, so these two captures must be gone before sh() returns,
        // or the comparisons of the folder's contents would see them.
        const std::string o = dir + "/.stdout", e = dir + "/.stderr";
        // The cd is joined with &&, so a folder that cannot be entered keeps the tool from running
        // somewhere else. pre stands directly before the tool's own words, which is why callers
        // end it with a pipe sign, a semicolon or an assignment.
        std::string cmd = (cwd.empty() ? "" : "cd " + q(cwd) + " && ") + pre + tool_cmd() + " " +
                          args + " " + post;
        // Standard output is captured only when post has no redirection of its own; a second one
        // would win and leave the caller's file empty. With such a post, out tells nothing about
        // the tool. With a pipe in post, the status and err are those of the pipe's last command,
        // because the redirection below binds to that one.
        if (post.find('>') == std::string::npos) cmd += " > " + q(o);
        cmd += " 2> " + q(e);
        const int rc = system(("{ " + cmd + "; }").c_str());
        Outcome r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(o), slurp(e)};
        remove(o.c_str());
        remove(e.c_str());
        return r;
    }
    // Writes into dir and returns the full path, ready for q(). A name used twice is overwritten,
    // which the tests that loop over variants rely on.
    std::string file(const std::string &name, const Bytes &b) {
        const std::string p = dir + "/" + name;
        spit(p, b);
        return p;
    }
    // Collects the entry names, dot files included, so that a temporary file left beside an output
    // is seen. A folder that cannot be opened gives the same empty set as an empty folder. Being a
    // set, the result does not depend on the order in which readdir() delivers the names.
    std::set<std::string> listing(const std::string &d) {
        std::set<std::string> s;
        if (DIR *h = opendir(d.c_str())) {
            while (dirent *e = readdir(h))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) s.insert(e->d_name);
            closedir(h);
        }
        return s;
    }
    std::string dir;
};

Bytes stream(const std::string &name) {
    return ts::read_file(ts::data_path("cli/" + name));
}

// Joins two bytes, low one first, whatever the byte order of the host: 0x34 0x12 gives 0x1234, and
// 0xFF 0xFF gives -1 through the cast. An odd last byte is dropped by the division, so tests that
// care about the exact length compare the byte counts as well.
std::vector<int16_t> as_pcm(const Bytes &host_bytes_le) {
    std::vector<int16_t> v(host_bytes_le.size() / 2);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int16_t(host_bytes_le[2 * i] | (host_bytes_le[2 * i + 1] << 8));
    return v;
}

// Streams and the tagged variants that must decode to the same samples.
struct Variant {
    std::string name;
    Bytes data;
};
// The bare stream must stay the first entry: a test that loops over this list takes its reference
// from it. The others put tags in front, behind, or on both sides, with several ID3v2 tags in a
// row (one with a footer) and with ID3v1 both behind and before the APEv2 tag. The 1 << 20 picture
// makes a tag of over a mebibyte, to be skipped before the first frame.
std::vector<Variant> tagged(const Bytes &s) {
    return {{"plain", s},
            {"id3v2-picture", tags::cat({tags::id3v2(1 << 20), s})},
            {"id3v2-several",
             tags::cat({tags::id3v2(3000), tags::id3v2(200, true), tags::id3v2(20), s})},
            {"id3v1", tags::cat({s, tags::id3v1()})},
            {"apev2", tags::cat({s, tags::apev2(3, 30000, true)})},
            {"apev2-id3v1", tags::cat({s, tags::apev2(2, 700, true), tags::id3v1()})},
            {"everything",
             tags::cat({tags::id3v2(50000), s, tags::id3v1(), tags::apev2(2, 100, true)})}};
}

// Between them these have Layer III at 44100, 22050 and 8000 Hz and Layer II at 48000 Hz, in
// stereo and mono, so a loop over them meets several frame sizes.
const char *const kStreams[] = {"cbr128_stereo44.mp3", "vbr_mono22.mp3", "crc_mono8.mp3",
                                "layer2_stereo48.mp2"};

// Help that was asked for is a success: status 0, the text on standard output and nothing on
// standard error. A command in front of --help needs no INPUT then, although the same command
// without one is a usage error.
TEST_F(Cli, HelpAndVersion) {
    for (const char *a : {"--help", "-h", "decode --help", "info --help"}) {
        const Outcome r = sh(a);
        EXPECT_EQ(r.status, 0) << a;
        // rfind() with position 0 can match only at the very start, so a result of 0 means that
        // the text begins with these words. The rest of the help is left open and may change.
        EXPECT_EQ(r.out.rfind("Usage: mp3d decode INPUT", 0), 0u) << a;
        EXPECT_EQ(r.err, "") << a;
    }
    const Outcome v = sh("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("mp3d ", 0), 0u);
}

// Status 2 is for command lines that make no sense; failures met while running give 1. The message
// has a fixed frame, so the table holds only its middle: frob is expected to print mp3d: unknown
// command 'frob' (try 'mp3d --help').
TEST_F(Cli, UsageErrors) {
    const std::string in = file("in.mp3", stream("cbr128_stereo44.mp3"));
    const struct {
        std::string args, message;
    } cases[] = {
        {"", "missing command"},
        {"frob", "unknown command 'frob'"},
        {"--frob", "unknown option '--frob'"},
        {"decode", "missing INPUT"},
        {"decode " + q(in) + " --frob", "unknown option '--frob'"},
        {"decode " + q(in) + " -o", "option '-o' needs an argument"},
        {"decode " + q(in) + " --trace", "option '--trace' needs an argument"},
        {"decode " + q(in) + " --raw --wav", "more than one output type given"},
        {"decode " + q(in) + " --type flac --raw", "more than one output type given"},
        {"decode " + q(in) + " --type mp3",
         "unknown output type 'mp3' (wav, aiff, flac, caf, raw)"},
        {"decode " + q(in) + " --format s8", "unknown sample format 's8' (s16, s24, s32, f32)"},
        {"decode " + q(in) + " " + q(in) + " -o x.wav",
         "-o names the output of one INPUT; give -d DIR for several"},
        {"decode " + q(in) + " -o x.wav -d " + q(dir), "-o and -d exclude each other"},
        {"decode " + q(in) + " - -d " + q(dir), "standard input cannot be one of several INPUTs"},
        {"decode - -o - --trace -", "the trace and the audio cannot both go to standard output"},
        {"info", "missing INPUT"},
        {"info " + q(in) + " --wav", "unknown option '--wav'"},
    };
    for (const auto &c : cases) {
        const Outcome r = sh(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err, "mp3d: " + c.message + " (try 'mp3d --help')\n") << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
    // The refusals must come before any output or trace is opened in the folder, so the input is
    // still the only entry after all cases.
    EXPECT_EQ(listing(dir), std::set<std::string>{"in.mp3"});
}

// Each case compares the complete message, so the wording, the name shown and the system's reason
// are all fixed here. A control character in a file name is shown as a question mark, which keeps
// the message on one line: the name with a newline in it appears as bad?name.mp3.
TEST_F(Cli, FailuresNameTheFileAndTheCause) {
    const std::string in = file("in.mp3", stream("cbr128_stereo44.mp3"));
    // Bytes of 0x37 cannot form a sync word, which starts with 0xFF, and 20000 of them reach well
    // past the 4096 bytes that the message names.
    const std::string junk = file("junk.bin", Bytes(20000, 0x37));
    const std::string empty = file("empty.mp3", {});
    mkdir((dir + "/sub").c_str(), 0755);
    file("song.wav", stream("vbr_mono22.mp3"));  // an MP3 named .wav: its default output is itself
    // An empty post stands for < /dev/null, filled in by the loop, and an empty cwd for the folder
    // the test itself runs in. song.wav needs cwd because a default output goes to the current
    // folder, and only there does it meet its own input.
    const struct {
        std::string args, post, cwd, message;
    } cases[] = {
        {"decode " + q(dir + "/nope.mp3"), "", "", dir + "/nope.mp3: No such file or directory"},
        {"info " + q(dir + "/nope.mp3"), "", "", dir + "/nope.mp3: No such file or directory"},
        {"decode " + q(dir + "/bad\nname.mp3"), "", "",
         dir + "/bad?name.mp3: No such file or directory"},
        {"decode " + q(dir + "/sub"), "", "", dir + "/sub: Is a directory"},
        {"decode " + q(junk) + " -o " + q(dir + "/out.wav"), "", "",
         junk + ": not MPEG audio (no frame in the first 4096 bytes)"},
        {"info " + q(junk), "", "", junk + ": not MPEG audio (no frame in the first 4096 bytes)"},
        {"decode " + q(empty) + " -o " + q(dir + "/out.wav"), "", "",
         empty + ": no MPEG audio frame could be decoded"},
        {"decode - -o " + q(dir + "/out.raw"), "< " + q(junk), "",
         "standard input: not MPEG audio (no frame in the first 4096 bytes)"},
        // An endless pipe of junk ends at the stream's start limit.
        {"decode - -o " + q(dir + "/out.raw"), "< /dev/zero", "",
         "standard input: not MPEG audio (no frame in the first 4096 bytes)"},
        {"info -", "< /dev/zero", "",
         "standard input: not MPEG audio (no frame in the first 4096 bytes)"},
        {"decode " + q(in) + " -o " + q(dir + "/none/out.wav"), "", "",
         dir + "/none/out.wav: No such file or directory"},
        {"decode " + q(in) + " -o " + q(dir + "/sub"), "", "", dir + "/sub: Is a directory"},
        {"decode " + q(in) + " -o /dev/full", "", "", "/dev/full: No space left on device"},
        {"decode " + q(in) + " -o - --raw", "> /dev/full", "",
         "standard output: No space left on device"},
        {"decode " + q(in) + " -o " + q(dir + "/t.wav") + " --trace " + q(dir + "/none/t.txt"), "",
         "", dir + "/none/t.txt: No such file or directory"},
        {"decode song.wav", "", dir, "song.wav: output would replace the input"},
        {"decode " + q(in) + " --raw -o " + q(in), "", "", in + ": output would replace the input"},
        {"decode " + q(in) + " -o " + q(dir + "/out.mp3"), "", "",
         dir + "/out.mp3: the extension names no output type (wav, aiff, flac, caf, raw)"},
    };
    // Taken once, before the first case: each case must lead back to the same set, hidden
    // temporary files included, whether it failed before or during the writing.
    const std::set<std::string> before = listing(dir);
    for (const auto &c : cases) {
        const Outcome r = sh(c.args, "", c.post.empty() ? "< /dev/null" : c.post, c.cwd);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "mp3d: " + c.message + "\n") << c.args;
        EXPECT_EQ(listing(dir), before) << c.args;  // nothing created, nothing left behind
    }
    EXPECT_EQ(ts::read_file(in), stream("cbr128_stereo44.mp3"));
    // A reader that leaves early: status 0, no message.
    const std::string many =
        file("many.mp3", tags::cat({stream("cbr128_stereo44.mp3"), stream("cbr128_stereo44.mp3"),
                                    stream("cbr128_stereo44.mp3"), stream("cbr128_stereo44.mp3")}));
    // Four copies decode to about 4 * 26000 stereo frames of 4 bytes, 416000 bytes, far more than
    // a Linux pipe holds by default (65536). So the tool still has output to write when head has
    // its 10 bytes and closes the pipe. The tool's status goes to a file from inside the braces
    // because the pipeline as a whole reports head's.
    const std::string st = dir + "/status", er = dir + "/stderr";
    ASSERT_EQ(system(("{ " + tool_cmd() + " decode " + q(many) + " -o - 2> " + q(er) +
                      "; echo $? > " + q(st) + "; } | head -c 10 > /dev/null")
                         .c_str()),
              0);
    EXPECT_EQ(slurp(st), "0\n");
    EXPECT_EQ(slurp(er), "");
    remove(many.c_str());
    remove(st.c_str());
    remove(er.c_str());
    // Root may open a file whatever its mode, so this case means something only for other users.
    // TearDown can still delete the file, since that takes rights on the folder and not on the
    // file.
    if (geteuid() != 0) {
        const std::string locked = file("locked.mp3", stream("cbr128_stereo44.mp3"));
        chmod(locked.c_str(), 0);
        const Outcome r = sh("decode " + q(locked) + " -o " + q(dir + "/x.wav"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "mp3d: " + locked + ": Permission denied\n");
    }
}

// The input's folder and the working folder are kept apart, so the two listings show that a
// default output lands in the current folder and that nothing is added beside the input. Only the
// last extension is exchanged: a.b.mp3 gives a.b.wav.
TEST_F(Cli, WritesOnlyOutput) {
    const Bytes s = stream("cbr128_stereo44.mp3");
    mkdir((dir + "/music").c_str(), 0755);
    mkdir((dir + "/work").c_str(), 0755);
    spit(dir + "/music/a.b.mp3", s);
    spit(dir + "/music/.hidden", s);
    // The default OUTPUT is the input's last name component, in the current directory.
    Outcome r = sh("decode -q ../music/a.b.mp3", "", "< /dev/null", dir + "/work");
    EXPECT_EQ(r.status, 0) << r.err;
    r = sh("-- decode -q", "", "", "");  // stray '--' is not a command
    EXPECT_EQ(r.status, 2);
    // The leading dot of .hidden begins a name and not an extension, so .wav is added instead of
    // replacing the whole name. The -- in front ends the options.
    r = sh("decode -q -- ../music/.hidden", "", "< /dev/null", dir + "/work");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(dir + "/work"), (std::set<std::string>{"a.b.wav", ".hidden.wav"}));
    EXPECT_EQ(listing(dir + "/music"), (std::set<std::string>{"a.b.mp3", ".hidden"}));

    // A symbolic link at OUTPUT is replaced, its target left alone.
    spit(dir + "/victim", Bytes{'k', 'e', 'e', 'p'});
    // A relative link target counts from the folder that holds the link, so ../victim means the
    // file in dir, whatever the current folder is.
    ASSERT_EQ(symlink("../victim", (dir + "/work/link.wav").c_str()), 0);
    r = sh("decode -q ../music/a.b.mp3 -o link.wav", "", "< /dev/null", dir + "/work");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/victim"), "keep");
    struct stat st;
    // lstat() looks at the name itself, where stat() would follow a link. A regular file here,
    // together with the unchanged victim, shows that the link was replaced and not written
    // through.
    ASSERT_EQ(lstat((dir + "/work/link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A failed decode keeps an existing OUTPUT as it was.
    spit(dir + "/work/old.wav", Bytes{'o', 'l', 'd'});
    spit(dir + "/work/junk", Bytes(5000, 0));
    r = sh("decode junk -o old.wav", "", "< /dev/null", dir + "/work");
    EXPECT_EQ(r.status, 1);
    // The old bytes survive only if the output is not opened for writing under its own name before
    // the decode has succeeded. The 5000 zero bytes of junk hold no frame, so this decode fails.
    EXPECT_EQ(slurp(dir + "/work/old.wav"), "old");

    // Devices are written in place, never replaced.
    r = sh("decode -q ../music/a.b.mp3 -o /dev/null", "", "< /dev/null", dir + "/work");
    EXPECT_EQ(r.status, 0) << r.err;
    // A finished output is moved over its name, which would turn the device into a regular file
    // for a user with rights on /dev. The character device must therefore still be there after the
    // run.
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(listing(dir + "/work"),
              (std::set<std::string>{"a.b.wav", ".hidden.wav", "link.wav", "old.wav", "junk"}));
}

// No output of any kind may replace or append to an INPUT: not OUTPUT, not
// the trace, not standard output (of decode or of info). The input stays
// as it was and the refusal names it.
TEST_F(Cli, NoOutputReplacesAnInput) {
    const Bytes s = stream("cbr128_stereo44.mp3");
    const std::string in = file("t.mp3", s);
    const std::string q_in = q(in);
    // The redirections use >> and 1<> because a plain > would make the shell empty the input
    // before the tool starts. With these two the file is intact when the tool runs, so it has to
    // notice by itself that its standard output is the same file as an input. Where the input
    // comes from standard input, the message can name it only as such.
    const struct {
        std::string args, post, message;
        int status;
    } cases[] = {
        {"decode " + q_in + " -o " + q(dir + "/t.wav") + " --trace " + q_in, "< /dev/null",
         in + ": the trace would replace the input", 1},
        {"decode - -o " + q(dir + "/u.wav") + " --trace " + q_in, "< " + q_in,
         in + ": the trace would replace the input", 1},
        {"decode " + q_in + " -o - --raw", "< /dev/null >> " + q_in,
         in + ": input file is standard output", 1},
        {"decode " + q_in + " -o - --wav", "< /dev/null 1<> " + q_in,
         in + ": input file is standard output", 1},
        {"decode - -o - --raw", "< " + q_in + " >> " + q_in,
         "standard input: input file is standard output", 1},
        {"decode " + q_in + " -o " + q(dir + "/v.wav") + " --trace -", "< /dev/null >> " + q_in,
         in + ": input file is standard output", 1},
        {"info " + q_in, "< /dev/null >> " + q_in, in + ": input file is standard output", 1},
        {"info --decode " + q_in, "< /dev/null >> " + q_in, in + ": input file is standard output",
         1},
        {"decode " + q_in + " --wav -o " + q_in, "< /dev/null",
         in + ": output would replace the input", 1},
    };
    for (const auto &c : cases) {
        const Outcome r = sh(c.args, "", c.post);
        EXPECT_EQ(r.status, c.status) << c.args << " " << c.post;
        EXPECT_EQ(r.err, "mp3d: " + c.message + "\n") << c.args << " " << c.post;
        EXPECT_TRUE(ts::read_file(in) == s) << c.args << " " << c.post;
        // Written back after each case, so that one case that did change the input cannot make the
        // following ones fail as well.
        spit(in, s);
    }
    EXPECT_EQ(listing(dir), (std::set<std::string>{"t.mp3"}));
}

// What the tool's own standard output cannot take fails the run: help,
// version and info to a full disk exit 1 with the cause.
TEST_F(Cli, FullStandardOutputFails) {
    const std::string in = ts::data_path("cli/cbr128_stereo44.mp3");
    for (const std::string &args :
         {std::string("--help"), std::string("--version"), std::string("decode --help"),
          std::string("info --help"), "info " + q(in), "info --json " + q(in)}) {
        // Writes to /dev/full fail with the no-space error. Because this post has a redirection,
        // sh() does not capture standard output. The texts are short, so the tool must still
        // notice a failure that comes only with the last flush, and may not end with status 0.
        const Outcome r = sh(args, "", "< /dev/null > /dev/full");
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.err, "mp3d: standard output: No space left on device\n") << args;
    }
}

// --version tells this build; the decoder's fixed version text is named
// as what it is.
TEST_F(Cli, VersionDescribesThisBuild) {
    const Outcome v = sh("--version");
    ASSERT_EQ(v.status, 0);
    std::vector<std::string> lines;
    // Takes the text up to each newline, so a last line without one would not be counted; four
    // entries mean four complete lines.
    for (size_t at = 0, nl; (nl = v.out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(v.out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << v.out;
    EXPECT_EQ(lines[0].rfind("mp3d 1.", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find(" build for "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("vector paths: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], std::string("decoder version text (fixed): ") + mp3d_decode_versionInfo());
    // The right side is the place of 2011 inside the decoder's fixed text, counted from the start
    // of the whole output. Being equal to the first 2011 found anywhere, it shows that no earlier
    // line, such as the build line, carries that year.
    EXPECT_EQ(v.out.find("2011"), v.out.find(mp3d_decode_versionInfo()) +
                                      std::string(mp3d_decode_versionInfo()).find("2011"));
}

// Short options combine ("-qo x.wav"), and -d makes every missing folder
// of DIR.
TEST_F(Cli, ShortOptionsAndNestedDir) {
    const std::string in = ts::data_path("cli/cbr128_stereo44.mp3");
    // In the cluster -qo, q takes no value and o takes the next word, so the path follows after a
    // space. The empty err shows that the q was honoured.
    Outcome r = sh("decode " + q(in) + " -qo " + q(dir + "/x.wav"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listing(dir), std::set<std::string>{"x.wav"});
    r = sh("decode -q " + q(in) + " -d " + q(dir + "/a/b/c"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(dir + "/a/b/c"), std::set<std::string>{"cbr128_stereo44.wav"});
    // A part of DIR that is a file is named.
    spit(dir + "/f", Bytes{1});
    // f is a regular file, so the folder g cannot be made in it and the system answers that f is
    // not a directory. The message shows DIR as it was given, not the part at fault.
    r = sh("decode -q " + q(in) + " -d " + q(dir + "/f/g"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mp3d: " + dir + "/f/g: Not a directory\n");
}

// A signal that ends the process leaves no temporary file beside OUTPUT:
// the run stops, cleans up, and ends by the same signal. A file size limit
// fails the write, which cleans up as any failed write does.
TEST_F(Cli, NoTemporaryFileSurvivesASignal) {
    const Bytes one = stream("seek_l3.mp3");
    const std::string in = file("in.mp3", tags::cat({one, one, one, one}));
    const std::string wav = dir + "/out.wav";
    const struct {
        const char *name;
        int number;
    } signals[] = {{"INT", SIGINT},   {"TERM", SIGTERM}, {"HUP", SIGHUP},
                   {"QUIT", SIGQUIT}, {"USR1", SIGUSR1}, {"USR2", SIGUSR2}};
    for (const auto &sig : signals) {
        // The input stalls after its first bytes; the signal comes while
        // the tool waits for more, its temporary file begun.
        const std::string run =
            "{ cat " + q(in) + "; sleep 5; } | " + tool_cmd() + " decode -q - -o " + q(wav);
        const std::string st = dir + "/status";
        // $! is the process of a background pipeline's last command, here the tool, so the signal
        // goes to it and not to cat. The loop looks up to 100 times, 0.05 s apart, for a name that
        // starts with .out.wav. and so waits until the temporary file exists; a signal sent
        // earlier would prove nothing about the cleanup. sleep 5 keeps the pipe open meanwhile,
        // and ulimit -c 0 stops QUIT from leaving a core file.
        ASSERT_EQ(
            ts::run("{ ulimit -c 0; " + run + " & p=$!; for i in $(seq 100); do ls -a " + q(dir) +
                    " | grep -q '^\\.out\\.wav\\.' && break; sleep 0.05; done; sleep 0.1; "
                    "kill -" +
                    sig.name + " $p; wait $p; echo $? > " + q(st) + "; } 2>/dev/null"),
            0);
        const std::string status = slurp(st);
        remove(st.c_str());
        // The shell reports a death by signal as 128 plus its number, so INT, number 2, must give
        // 130. A script's background jobs start with INT and QUIT ignored, so for these two the
        // result also shows that the tool sets handlers of its own instead of keeping what it
        // inherited.
        EXPECT_EQ(status, std::to_string(128 + sig.number) + "\n") << sig.name;
        EXPECT_EQ(listing(dir), (std::set<std::string>{"in.mp3"})) << sig.name;
    }
    // ulimit -f: the write fails (SIGXFSZ does not kill), nothing is left.
    const Outcome r = sh("decode - -o " + q(wav), "ulimit -f 100; ", "< " + q(in));
    // The limit is set in the shell that then starts the tool, which inherits it. Going past it
    // raises SIGXFSZ, whose default action kills the process; with the signal not fatal, the write
    // returns an error instead, and that becomes the message and status 1.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mp3d: " + wav + ": File too large\n");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.mp3"}));
    // SIGXFSZ sent by hand: the decode goes on to its end.
    const std::string st = dir + "/status";
    // Sent once the temporary file is begun, so the handlers are in place
    // however slowly a loaded machine starts the tool.
    ASSERT_EQ(ts::run("{ { cat " + q(in) + "; sleep 2; } | " + tool_cmd() + " decode -q - -o " +
                      q(wav) + " & p=$!; for i in $(seq 200); do ls -a " + q(dir) +
                      " | grep -q '^\\.out\\.wav\\.' && break; sleep 0.05; done; kill -XFSZ $p; "
                      "wait $p; echo $? > " + q(st) + "; } 2>/dev/null"),
              0);
    // Here the pipe closes after two seconds and the input is complete, so the run can end in the
    // normal way: status 0 and the output under its final name, with the temporary name gone.
    EXPECT_EQ(slurp(st), "0\n");
    remove(st.c_str());
    EXPECT_EQ(listing(dir), (std::set<std::string>{"in.mp3", "out.wav"}));
}

// --start at or past the end: no output, a message, status 1.
TEST_F(Cli, StartPastTheEnd) {
    const std::string in = ts::data_path("cli/seek_l3.mp3");
    for (const char *how : {"file", "pipe"}) {
        const bool pipe = how[0] == 'p';
        // The same start is asked for twice, because a file can be searched for the position while
        // a pipe has to be decoded to its end before the tool knows. Both must refuse alike and
        // differ only in the name they show.
        const Outcome r = sh(std::string("decode ") + (pipe ? "-" : q(in)) + " --start 10:00 -o " +
                                 q(dir + "/o.wav"),
                             "", pipe ? "< " + q(in) : "< /dev/null");
        EXPECT_EQ(r.status, 1) << how;
        // Only the beginning of the message is fixed here. The time comes back in full form: 10:00
        // as given is printed as 10:00.000.
        EXPECT_EQ(r.err.rfind(std::string("mp3d: ") + (pipe ? "standard input" : in) +
                                  ": --start 10:00.000 is past the end",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(listing(dir), std::set<std::string>{}) << how;
    }
}

// A year stored only as a release time (TDRL) is the year.
TEST_F(Cli, InfoYearFromReleaseTime) {
    // The release time is a full date, and the year shown is its first four digits: 2019-05-04
    // gives 2019.
    const std::string in = file(
        "tdrl.mp3", tags::cat({tags::id3v2_text({{"TIT2", "Released"}, {"TDRL", "2019-05-04"}}),
                               stream("cbr128_stereo44.mp3")}));
    const Outcome r = sh("info " + q(in));
    ASSERT_EQ(r.status, 0) << r.err;
    // The newline in front ties the label to the beginning of a line and the one behind it ends
    // the number, so neither part of another field nor a longer number can match.
    EXPECT_NE(r.out.find("\nyear:          2019\n"), std::string::npos) << r.out;
    const Outcome j = sh("info --json " + q(in));
    EXPECT_NE(j.out.find("\"year\":2019"), std::string::npos) << j.out;
    // A recording time wins.
    const std::string both =
        file("both.mp3", tags::cat({tags::id3v2_text({{"TDRC", "2001"}, {"TDRL", "2019"}}),
                                    stream("cbr128_stereo44.mp3")}));
    EXPECT_NE(sh("info " + q(both)).out.find("\nyear:          2001\n"), std::string::npos);
}

// --no-gapless writes exactly what the reference host loop produces.
TEST_F(Cli, NoGaplessEqualsHostLoop) {
    for (const char *name : kStreams) {
        for (const Variant &v : tagged(stream(name))) {
            const std::string in = file("in", v.data);
            const std::string what = std::string(name) + " " + v.name;
            // The host loop gets the same bytes as the tool, tags included, and runs inside the
            // test process. Its samples and its list of calls are the reference, so the tool's
            // handling of tags is compared too. keep_trace is needed for the list of calls used
            // below.
            host::Options opt;
            opt.keep_trace = true;
            const host::Result want = host::decode_buffer(v.data.data(), v.data.size(), opt);
            const Outcome r = sh("decode -q --no-gapless " + q(in) + " -o " + q(dir + "/out.raw") +
                                 " --trace " + q(dir + "/trace"));
            ASSERT_EQ(r.status, 0) << what << r.err;
            EXPECT_TRUE(as_pcm(ts::read_file(dir + "/out.raw")) == want.pcm) << what;
            std::string trace;
            // Calls are numbered from 1 in the trace, and each line ends in a newline, the last
            // one too, so the whole file can be compared as one string.
            for (size_t i = 0; i < want.calls.size(); ++i)
                trace += host::trace_line(i + 1, want.calls[i]) + "\n";
            EXPECT_EQ(slurp(dir + "/trace"), trace) << what;
        }
    }
}

// The same bytes from a file, from standard input redirected from the file,
// and through a pipe; tags or not.
TEST_F(Cli, FilesPipesAndTagsGiveTheSameSamples) {
    for (const char *name : kStreams) {
        // Index 0 is for the trimmed output and index 1 for --no-gapless. Both are set when the
        // plain variant comes by, which must therefore be the first one in tagged().
        std::string reference[2];
        for (const Variant &v : tagged(stream(name))) {
            const std::string in = file("in.mp3", v.data);
            for (int g = 0; g < 2; ++g) {
                const std::string opt = g ? " --no-gapless" : "";
                const std::string what = std::string(name) + " " + v.name + opt;
                Outcome r = sh("decode -q --raw " + q(in) + opt + " -o " + q(dir + "/f.raw"));
                ASSERT_EQ(r.status, 0) << what << r.err;
                r = sh("decode -q - -o " + q(dir + "/s.raw") + opt, "", "< " + q(in));
                ASSERT_EQ(r.status, 0) << what << r.err;
                // Without -o, the samples of an INPUT of - go to standard output, and as raw PCM:
                // the file filled here must equal the one made with --raw. Input and output are
                // both pipes in this run, so the tool can seek in neither.
                r = sh("decode -q -" + opt, "cat " + q(in) + " | ", "| cat > " + q(dir + "/p.raw"));
                ASSERT_EQ(r.status, 0) << what << r.err;
                const std::string f = slurp(dir + "/f.raw");
                EXPECT_FALSE(f.empty()) << what;
                EXPECT_EQ(slurp(dir + "/s.raw"), f) << what;
                EXPECT_EQ(slurp(dir + "/p.raw"), f) << what;
                if (v.name == "plain") reference[g] = f;
                EXPECT_EQ(f, reference[g]) << what << ": differs from the untagged stream";
            }
        }
    }
}

// Gapless output: the track's own samples, as long as the encoder's input.
TEST_F(Cli, GaplessTrimsToTheSourceLength) {
    // samples counts per channel, so the stereo case expects 26000 * 2 = 52000 values. A null
    // source marks a stream without a recording of what was encoded; its length and position are
    // still checked.
    const struct {
        const char *file, *source;
        int channels, rate;
        size_t samples;
    } cases[] = {{"cbr128_stereo44.mp3", "stereo44.src.raw", 2, 44100, 26000},
                 {"vbr_mono22.mp3", "mono22.src.raw", 1, 22050, 13000},
                 {"crc_mono8.mp3", nullptr, 1, 8000, 4716}};
    for (const auto &c : cases) {
        const std::string in = ts::data_path(std::string("cli/") + c.file);
        Outcome r = sh("decode -q --raw " + q(in) + " -o " + q(dir + "/g.raw"));
        ASSERT_EQ(r.status, 0) << r.err;
        r = sh("decode -q --raw --no-gapless " + q(in) + " -o " + q(dir + "/n.raw"));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> g = ts::read_pcm_file(dir + "/g.raw");
        const std::vector<int16_t> n = ts::read_pcm_file(dir + "/n.raw");
        EXPECT_EQ(g.size(), c.samples * size_t(c.channels)) << c.file;
        // The trimmed samples are the untrimmed ones, less the Info frame's
        // blocks (none where the decoder refuses that frame) and delay + 529
        // samples in front.
        const Bytes b = stream(c.file);
        size_t off;
        host::FrameHeaderInfo h;
        ASSERT_TRUE(host::find_first_frame(b.data(), b.size(), true, off, h));
        const host::XingInfo x = host::read_xing(b.data(), b.size(), off, h);
        // Values in the frames that the Xing frame counts, all channels together. For
        // cbr128_stereo44.mp3 that is 24 * 1152 * 2 = 55296. What n holds beyond this comes from
        // the Info frame itself, and with a delay of 576 another (576 + 529) * 2 = 2210 values lie
        // before the first sample of the track, so lead is n.size() - 55296 + 2210.
        const size_t audio = size_t(x.frames) * size_t(h.samples) * size_t(c.channels);
        ASSERT_GE(n.size(), audio) << c.file;
        const size_t lead = n.size() - audio + (size_t(x.delay) + 529) * size_t(c.channels);
        // std::equal() below reads g.size() values of n from lead on and checks no end, so this
        // must hold first.
        ASSERT_GE(n.size(), lead + g.size()) << c.file;
        EXPECT_TRUE(std::equal(g.begin(), g.end(), n.begin() + long(lead))) << c.file;

        // Two files joined: the second one's Info frame starts a part of its
        // own, so each is decoded and trimmed as it is alone (--no-gapless
        // gives every block, the Info frames' too).
        const std::string two = file("two.mp3", tags::cat({b, b}));
        r = sh("decode -q --raw " + q(two) + " -o " + q(dir + "/g2.raw"));
        ASSERT_EQ(r.status, 0) << r.err;
        r = sh("decode -q --raw --no-gapless " + q(two) + " -o " + q(dir + "/n2.raw"));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> g2 = ts::read_pcm_file(dir + "/g2.raw");
        const std::vector<int16_t> n2 = ts::read_pcm_file(dir + "/n2.raw");
        // Untrimmed output is simply twice as long, and trimmed output must be too. If the second
        // track's start were missed, its delay and the first one's padding would remain between
        // the two and the length would not be 2 * g.size().
        ASSERT_EQ(n2.size(), 2 * n.size()) << c.file;
        ASSERT_EQ(g2.size(), 2 * g.size()) << c.file;
        EXPECT_TRUE(std::equal(g.begin(), g.end(), g2.begin())) << c.file;
        EXPECT_TRUE(std::equal(g.begin(), g.end(), g2.begin() + long(g.size()))) << c.file;

        // Two silent outputs would pass the comparisons above, so at least one sample must differ
        // from 0.
        EXPECT_FALSE(std::all_of(g.begin(), g.end(), [](int16_t v) { return v == 0; })) << c.file;
        if (ts::have_program("mpg123")) {
            // The peer's gapless output: the same length, the same samples
            // but for rounding.
            ASSERT_EQ(
                system(
                    ("mpg123 -q -s " + q(in) + " > " + q(dir + "/m.raw") + " 2>/dev/null").c_str()),
                0);
            const std::vector<int16_t> m = ts::read_pcm_file(dir + "/m.raw");
            EXPECT_EQ(m.size(), g.size()) << c.file;
            const ts::Comparison cm = ts::compare_at(g, m, 0);
            EXPECT_GT(cm.snr_db, 60.0) << c.file;
            EXPECT_LE(cm.max_diff, 2) << c.file;
        }
        if (c.source == nullptr) continue;
        const std::vector<int16_t> src =
            ts::read_pcm_file(ts::data_path(std::string("cli/") + c.source));
        // Looks for the best match over a range of offsets, two frames of 1152 samples for each
        // channel. A trim that is off by a few samples still sounds right and has the right
        // length, but its best match would then lie at an offset other than 0.
        const ts::Comparison best = ts::compare_aligned(g, src, c.channels, 2 * 1152 * c.channels);
        EXPECT_EQ(best.offset, 0) << c.file
                                  << ": the trimmed output is not aligned with the source";
        // The codec is lossy, so the source can only be matched roughly: 20 dB here, against 60 dB
        // for another decoder of the same stream.
        EXPECT_GT(ts::compare_at(g, src, 0).snr_db, 20.0) << c.file;
    }
}

// The bytes of a WAV file's data chunk (to the end of the file for the
// streaming size), found by walking the chunks; empty if there is none.
Bytes wav_data(const Bytes &w) {
    // Reads four bytes, lowest first. Each is widened before the shift, so a high top byte does
    // not end up in the sign of an int. The caller must make sure that at + 4 lies within the
    // file.
    auto le32 = [&w](size_t at) {
        return uint32_t(w[at]) | uint32_t(w[at + 1]) << 8 | uint32_t(w[at + 2]) << 16 |
               uint32_t(w[at + 3]) << 24;
    };
    // The length test comes first, so the comparisons stay inside the buffer. The 12 bytes are
    // RIFF, a size that is not looked at, and WAVE.
    if (w.size() < 12 || memcmp(w.data(), "RIFF", 4) || memcmp(w.data() + 8, "WAVE", 4)) return {};
    for (size_t at = 12; at + 8 <= w.size();) {
        const uint32_t n = le32(at + 4);
        if (memcmp(w.data() + at, "data", 4) == 0) {
            // A size of 0xFFFFFFFF is what a header says when the length was not known as it was
            // written; the data then runs to the end of the file. A size that goes beyond the file
            // is cut to what is there.
            const size_t end = n == 0xFFFFFFFFu ? w.size() : std::min(w.size(), at + 8 + n);
            return Bytes(w.begin() + long(at + 8), w.begin() + long(end));
        }
        // Chunks start at even offsets, so an odd length is followed by one pad byte: n = 5 moves
        // on by 8 + 5 + 1 = 14.
        at += 8 + n + (n & 1);
    }
    return {};
}

// Writes the same decode as raw samples and as WAV in three ways, then lets other programs judge
// the headers. The presence of soxi and ffprobe is tested separately and each one does its own
// checks; ffprobe also stands for ffmpeg, which the pipe check at the end runs.
TEST_F(Cli, WavFilesReadBackByPeers) {
    const bool sox = ts::have_program("soxi"), ffprobe = ts::have_program("ffprobe");
    if (!sox && !ffprobe) GTEST_SKIP() << "neither sox nor ffprobe installed";
    const struct {
        const char *file;
        int rate, channels;
    } cases[] = {{"cbr128_stereo44.mp3", 44100, 2},
                 {"vbr_mono22.mp3", 22050, 1},
                 {"layer2_stereo48.mp2", 48000, 2}};
    for (const auto &c : cases) {
        const std::string in = ts::data_path(std::string("cli/") + c.file);
        ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/out.raw")).status, 0);
        const size_t raw = ts::read_file(dir + "/out.raw").size();
        // Two bytes per value and one value per channel: 104000 bytes of stereo are 26000 samples,
        // the unit in which both peers report a length.
        const long long samples = (long long)(raw / 2 / size_t(c.channels));
        // A file, standard output into a file (sizes fixed up: the same
        // bytes as the file), and a pipe (streaming sizes, the samples
        // behind 44 bytes).
        ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/file.wav")).status, 0);
        ASSERT_EQ(sh("decode -q --wav " + q(in) + " -o -", "",
                     "< /dev/null > " + q(dir + "/redirected.wav"))
                      .status,
                  0);
        ASSERT_EQ(sh("decode -q --wav " + q(in) + " -o -", "",
                     "< /dev/null | cat > " + q(dir + "/piped.wav"))
                      .status,
                  0);
        const Bytes rawb = ts::read_file(dir + "/out.raw");
        const Bytes piped = ts::read_file(dir + "/piped.wav");
        // 44 bytes are the shortest usual header: 12 for RIFF and WAVE, 24 for the format chunk
        // and 8 to open the data chunk. A seekable output may have a longer one, so the samples of
        // file.wav are found by walking its chunks instead of at a fixed place.
        ASSERT_EQ(piped.size(), raw + 44);
        EXPECT_TRUE(std::equal(rawb.begin(), rawb.end(), piped.begin() + 44));
        EXPECT_TRUE(wav_data(ts::read_file(dir + "/file.wav")) == rawb);
        EXPECT_TRUE(ts::read_file(dir + "/redirected.wav") == ts::read_file(dir + "/file.wav"));
        for (const char *w : {"file.wav", "redirected.wav"}) {
            const std::string p = q(dir + "/" + w);
            if (sox) {
                EXPECT_EQ(ts::run("test \"$(soxi -r " + p + ")\" = " + std::to_string(c.rate)), 0)
                    << w;
                EXPECT_EQ(ts::run("test \"$(soxi -c " + p + ")\" = " + std::to_string(c.channels)),
                          0)
                    << w;
                EXPECT_EQ(ts::run("test \"$(soxi -s " + p + ")\" = " + std::to_string(samples)), 0)
                    << w;
            }
            if (ffprobe) {
                // This form of output prints one key=value line for each entry. The shell's $( )
                // strips the last newline, which is why the expected text below ends without one.
                const std::string probe =
                    "ffprobe -v error -select_streams a:0 -show_entries "
                    "stream=sample_rate,channels,duration_ts -of default=nw=1 " +
                    p;
                const std::string want = "sample_rate=" + std::to_string(c.rate) +
                                         "\nchannels=" + std::to_string(c.channels) +
                                         "\nduration_ts=" + std::to_string(samples);
                EXPECT_EQ(ts::run("test \"$(" + probe + ")\" = " + q(want)), 0) << w;
            }
        }
        if (ffprobe) {
            // The streaming header: read from a pipe, decoded to the end.
            EXPECT_EQ(ts::run("cat " + q(dir + "/piped.wav") +
                              " | ffmpeg -v error -f wav -i pipe:0 -f s16le - | cmp - " +
                              q(dir + "/out.raw")),
                      0)
                << c.file;
        }
    }
}

// Every WAV the tool writes, as other programs read it: 16-bit PCM by
// Python's wave module (which knows only WAVE_FORMAT_PCM), every sample
// format by libsndfile, to the raw output's samples; files, standard output
// into a file and pipes, mono and stereo.
TEST_F(Cli, WavReadByPythonAndLibsndfile) {
    const bool python = ts::have_program("python3");
    const char *const formats[] = {"s16", "s24", "s32", "f32"};
    for (const char *file : {"cbr128_stereo44.mp3", "vbr_mono22.mp3"}) {
        const std::string in = ts::data_path(std::string("cli/") + file);
        ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/ref.raw")).status, 0);
        const std::vector<int16_t> ref = as_pcm(ts::read_file(dir + "/ref.raw"));
        // The names begin with v or c, and the one with v is the mono stream.
        const int channels = file[0] == 'v' ? 1 : 2;
        for (const char *f : formats) {
            const std::string base = std::string(file) + "." + f;
            const struct {
                const char *how, *args, *post;
            } ways[] = {{"file", " -o OUT", "< /dev/null"},
                        {"redirected", " --wav -o -", "< /dev/null > OUT"},
                        {"piped", " --wav -o -", "< /dev/null | cat > OUT"}};
            for (const auto &w : ways) {
                const std::string what = base + " " + w.how;
                const std::string out = dir + "/" + w.how + ".wav";
                // Puts the quoted path where OUT stands and returns other text unchanged. The path
                // is in args for a file and in post for the two other ways, so both strings go
                // through it.
                auto fill = [&out](std::string t) {
                    const size_t at = t.find("OUT");
                    return at == std::string::npos ? t : t.replace(at, 3, q(out));
                };
                ASSERT_EQ(
                    sh("decode -q " + q(in) + " --format " + f + fill(w.args), "", fill(w.post))
                        .status,
                    0)
                    << what;
                // libsndfile: the layout, then every sample.
                SF_INFO info = {};
                SNDFILE *sf = sf_open(out.c_str(), SFM_READ, &info);
                ASSERT_TRUE(sf) << what << ": " << sf_strerror(nullptr);
                EXPECT_EQ(info.channels, channels) << what;
                // WAVE_FORMAT_EXTENSIBLE only for samples wider than 16 bits.
                const bool wide = f[1] != '1' && f[0] != 'f';
                // s24 and s32 count as wide: f[1] is 1 only for s16, and f[0] is f only for f32. A
                // plain header for s16 matters most, since Python's wave module below reads those
                // files.
                EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, wide ? SF_FORMAT_WAVEX : SF_FORMAT_WAV)
                    << what;
                if (w.how[0] != 'p') {  // a pipe's sizes are unknown
                    EXPECT_EQ(size_t(info.frames) * size_t(channels), ref.size()) << what;
                }
                // The 64 spare places let a file with too many samples show itself: the reader
                // then returns more than ref holds. With buffers of the exact size the surplus
                // would go unnoticed.
                std::vector<float> fl(ref.size() + 64);
                std::vector<int> in32(ref.size() + 64);
                // The sf_readf_ functions count in frames and not in values, so the buffer size is
                // divided by the channel count here and the result multiplied by it again below.
                const size_t got =
                    f[0] == 'f'
                        ? size_t(sf_readf_float(sf, fl.data(), sf_count_t(fl.size() / channels)))
                        : size_t(sf_readf_int(sf, in32.data(), sf_count_t(in32.size() / channels)));
                sf_close(sf);
                ASSERT_EQ(got * size_t(channels), ref.size()) << what;
                size_t bad = 0;
                // Read as int, samples of any width arrive with their top bit at bit 31, so the
                // 16-bit value 1 must read as 65536. The shift is done unsigned because shifting a
                // negative number left is a trap in older C++. Read as float, 16384 must give
                // exactly 0.5; a 16-bit value over 32768 fits a float without rounding, so
                // equality is the right test.
                for (size_t i = 0; i < ref.size(); ++i)
                    bad += f[0] == 'f' ? fl[i] != float(ref[i]) / 32768.0f
                                       : in32[i] != int(uint32_t(int32_t(ref[i])) << 16);
                EXPECT_EQ(bad, 0u) << what;
                // Python's wave: 16-bit files as they are.
                if (python && f == std::string("s16")) {
                    // The arguments are the WAV file, the raw reference, the channel count and the
                    // way it was written. readframes() is asked for 1 << 30 frames, more than
                    // there are, and so returns everything it can find. The header's own frame
                    // count is checked too, except for a pipe, where it was unknown when the
                    // header went out.
                    const std::string check =
                        "import wave,sys; w=wave.open(sys.argv[1]);"
                        "assert w.getnchannels()==int(sys.argv[3]) and w.getsampwidth()==2;"
                        "d=w.readframes(1<<30); r=open(sys.argv[2],'rb').read();"
                        "assert d==r, (len(d), len(r));"
                        "assert sys.argv[4]=='piped' or w.getnframes()*2*w.getnchannels()==len(r)";
                    EXPECT_EQ(
                        ts::run("python3 -c " + q(check) + " " + q(out) + " " +
                                q(dir + "/ref.raw") + " " + std::to_string(channels) + " " + w.how),
                        0)
                        << what;
                }
                remove(out.c_str());
            }
        }
    }
}

// Samples leave in writes of about 64 KiB, not one per block: raw and WAV,
// to files, to standard output and to pipes.
TEST_F(Cli, OutputIsWrittenInLargePieces) {
    if (!ts::have_program("strace")) GTEST_SKIP() << "strace not installed";
    const Bytes one = stream("cbr128_stereo44.mp3");
    Bytes many;
    // 16 trimmed tracks of 26000 stereo frames give 1664000 bytes, enough to pass the 1 MiB that
    // the check below asks for.
    for (int i = 0; i < 16; ++i) many.insert(many.end(), one.begin(), one.end());
    const std::string in = file("in.mp3", many);
    const struct {
        const char *args, *post, *out;
    } ways[] = {{"--raw -o OUT", "", "out"},
                {"-o OUT", "", "out.wav"},
                {"--raw -o -", "> OUT", "out"},
                {"--wav -o -", "| cat > OUT", "out"}};
    for (const auto &w : ways) {
        const std::string out = dir + "/" + w.out;
        auto fill = [&out](std::string t) {
            const size_t at = t.find("OUT");
            return at == std::string::npos ? t : t.replace(at, 3, q(out));
        };
        const std::string args = std::string(w.args) + " " + w.post;
        const std::string log = dir + "/strace.log";
        // (LeakSanitizer cannot run under a tracer.)
        ASSERT_EQ(ts::run("{ ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=write -o " +
                          q(log) + " " + tool_cmd() + " decode -q " + q(in) + " " + fill(w.args) +
                          " < /dev/null " + fill(w.post) + "; }"),
                  0)
            << args;
        // The writes to the descriptor that took the most bytes: the output's
        // (not counting the sanitizers' 16-byte probes of memory, which go
        // through a pipe of their own).
        std::map<int, std::pair<size_t, size_t>> by_fd;  // writes, bytes
        {
            std::istringstream lines(slurp(log));
            std::string line;
            while (std::getline(lines, line)) {
                // A traced line looks like write(FD, "data", LENGTH) = RESULT. The descriptor
                // begins 6 characters after the start of write( and the result 4 after the last
                // closing parenthesis with its equals sign, which is searched from the end because
                // the quoted data could hold the same characters. Lines that strace splits in two,
                // as unfinished and resumed, lack one of the marks and are passed over.
                const size_t at = line.find("write("), eq = line.rfind(") = ");
                if (at == std::string::npos || eq == std::string::npos) continue;
                const size_t k = size_t(atol(line.c_str() + eq + 4));
                if (k <= 16) continue;
                auto &n = by_fd[atoi(line.c_str() + at + 6)];
                ++n.first;
                n.second += k;
            }
        }
        // The log also shows writes to other descriptors, so the output's descriptor is not known
        // in advance. It is taken to be the one with the most bytes, and its number of writes is
        // what counts.
        size_t writes = 0, most = 0;
        for (const auto &f : by_fd)
            if (f.second.second > most) most = f.second.second, writes = f.second.first;
        const size_t bytes = ts::read_file(out).size();
        ASSERT_GT(bytes, size_t(1) << 20) << args;
        // For 1664000 bytes this allows 25 + 3 = 28 writes, the three extra leaving room for a
        // header and a short last piece. One write per block of 576 stereo frames, 2304 bytes,
        // would need over 700.
        EXPECT_LE(writes, bytes / 65536 + 3)
            << args << ": " << writes << " writes for " << bytes << " bytes";
        // The star stands outside the quotes, so the shell expands it and removes the output
        // whichever name the case gave it.
        ts::run("rm -f " + q(dir) + "/out*");
    }
}

// The summary goes to standard error, so it cannot mix with samples on standard output. Its time
// is the length written and not the stream's: 26000 / 44100 is 0:00.590, and --no-gapless gives
// 28800 samples or 0:00.653, while the frame count stays at 24.
TEST_F(Cli, SummaryAndQuiet) {
    const std::string in = file("in.mp3", stream("cbr128_stereo44.mp3"));
    Outcome r = sh("decode " + q(in) + " -o " + q(dir + "/o.wav"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, in + " -> " + dir +
                         "/o.wav: 0:00.590 (44100 Hz, 2 channels), 24 frames, 0 damaged\n");
    EXPECT_EQ(r.out, "");
    r = sh("decode -q " + q(in) + " -o " + q(dir + "/o.wav"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    r = sh("decode " + q(in) + " --no-gapless -o " + q(dir + "/o.raw"));
    EXPECT_EQ(r.err, in + " -> " + dir +
                         "/o.raw: 0:00.653 (44100 Hz, 2 channels), 24 frames, 0 damaged\n");
}

TEST_F(Cli, DamagedFramesAreDecodedAroundAndCounted) {
    Bytes s = stream("cbr128_stereo44.mp3");
    s.insert(s.begin() + 5000, 200, 0x33);  // garbage between frames
    // This offset counts from after the insertion, so it hits the byte that was at 7800 in the
    // stream as stored. One kind of damage breaks the chain of frames, the other one changes a
    // byte behind it.
    s[8000] ^= 0xFF;
    const std::string in = file("damaged.mp3", s);
    const Outcome r = sh("decode " + q(in) + " -o " + q(dir + "/o.raw"));
    EXPECT_EQ(r.status, 0);
    // The reference decoder gets the same damaged bytes, and its count is what the tool must
    // report. The assertion below makes sure that the damage was noticed at all.
    const host::Result ref = host::decode_buffer(s.data(), s.size());
    ASSERT_GT(ref.damaged, 0u);
    // "N damaged (n words, ...)" with N the sum of the counts, the damage
    // named in words; the status names are left to --trace and --json.
    const size_t at = r.err.find(" damaged (");
    ASSERT_NE(at, std::string::npos) << r.err;
    // Searching back from the word damaged finds the last comma before it, the one behind the
    // frame count. In 24 frames, 3 damaged ( the result points at the 3.
    const size_t start = r.err.rfind(", ", at) + 2;
    const long n = strtol(r.err.c_str() + start, nullptr, 10);
    EXPECT_GT(n, 0);
    EXPECT_EQ(size_t(n), ref.damaged) << r.err;
    EXPECT_EQ(r.err.find("MP3D_"), std::string::npos) << r.err;
    // The list ends at its parenthesis (the concealed blocks may follow).
    const size_t close = r.err.find(')', at);
    ASSERT_NE(close, std::string::npos) << r.err;
    long sum = 0;
    // Adds up the entries inside the parentheses. The 10 skips the text from the space before
    // damaged to the opening parenthesis. strtol() stops at the space behind the number, so e + 1
    // is the first letter of the words, and the next entry starts 2 characters after the comma. A
    // comma beyond the closing parenthesis belongs to other text and ends the loop.
    for (size_t p = at + 10; p < close;) {
        char *e;
        sum += strtol(r.err.c_str() + p, &e, 10);
        const char *words = e + 1;
        EXPECT_TRUE(isalpha(static_cast<unsigned char>(*words))) << r.err;
        const size_t next = r.err.find(", ", p);
        p = next == std::string::npos || next > close ? close : next + 2;
    }
    EXPECT_EQ(sum, n) << r.err;
    const Outcome j = sh("info --json --decode " + q(in));
    EXPECT_EQ(j.status, 0);
    EXPECT_NE(j.out.find("\"damaged\":" + std::to_string(n) + ","), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"MP3D_ERR_"), std::string::npos) << j.out;
}

// Blocks the timeline gives as silence (gapless mode) are counted behind
// the damage: the stream's own count, in the summary line and in
// info --decode (text and JSON); none without the timeline.
TEST_F(Cli, ConcealedBlocksAreCounted) {
    Bytes garbage = stream("cbr128_stereo44.mp3");
    garbage.insert(garbage.begin() + 5000, 200, 0x33);
    garbage[8000] ^= 0xFF;
    uint32_t seed = 1;
    // Overwrites 500 bytes from the middle on. The stream is passed by value, so the caller's copy
    // stays whole. The seed is captured by reference and runs on from one call to the next: two
    // streams get different noise, and each run of the test gets the same.
    auto noise = [&seed](Bytes b) {
        for (size_t i = b.size() / 2; i < b.size() / 2 + 500; ++i) {
            seed = seed * 1103515245u + 12345u;
            b[i] = uint8_t(seed >> 16);
        }
        return b;
    };
    const struct {
        const char *name;
        Bytes data;
        bool gapless;
    } cases[] = {{"garbage.mp3", garbage, true},
                 {"garbage-ng.mp3", garbage, false},
                 {"noise.mp3", noise(stream("cbr128_stereo44.mp3")), true},
                 {"noise.mp2", noise(stream("seek_l2.mp2")), true},
                 {"clean.mp3", stream("cbr128_stereo44.mp3"), true}};
    size_t with_blocks = 0;
    for (const auto &c : cases) {
        // What the stream counts, as the tool runs it.
        std::vector<uint64_t> mem(mp3d_stream_mem_size() / 8 + 1);
        // A vector of 64-bit words gives the stream memory aligned to 8 bytes. Dividing by 8 and
        // adding 1 rounds up, so the memory is at least as large as asked for.
        Mp3dStream *st = mp3d_stream_init(
            mem.data(), mem.size() * 8,
            c.gapless ? MP3D_STREAM_TIMELINE
                      : MP3D_STREAM_NO_GAPLESS | MP3D_STREAM_KEEP_INFO_FRAME);
        ASSERT_TRUE(st);
        std::vector<int16_t> pcm(4096);
        size_t off = 0, got;
        int32_t rs;
        // Each round offers the bytes not yet taken, since a write may accept only part of them,
        // and then reads until nothing more comes, which makes room for the next write.
        // mp3d_stream_finish() is called only when all bytes are in; without it the stream could
        // not tell a pause in the input from its end, and MP3D_STREAM_END is the only way out. A
        // new format is no end, so the inner loop reads on past it.
        do {
            if (off == c.data.size()) mp3d_stream_finish(st);
            off += mp3d_stream_write(st, c.data.data() + off, c.data.size() - off);
            while ((rs = mp3d_stream_read(st, pcm.data(), pcm.size(), &got)) == MP3D_OK ||
                   rs == MP3D_STREAM_NEW_FORMAT) {
            }
        } while (rs != MP3D_STREAM_END);
        Mp3dStreamInfo si{};
        mp3d_stream_info(st, &si);
        if (!c.gapless) {
            EXPECT_EQ(si.concealed, 0u) << c.name;
        }
        if (si.concealed) ++with_blocks;
        const std::string words =
            si.concealed ? ", " + std::to_string(si.concealed) +
                               (si.concealed == 1 ? " block" : " blocks") + " concealed\n"
                         : std::string();
        const std::string in = file(c.name, c.data);
        const std::string opt = c.gapless ? "" : "--no-gapless ";
        const Outcome r = sh("decode " + opt + q(in) + " -o " + q(dir + "/o.raw"));
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        if (si.concealed) {
            // The expected words must be the very end of the message. Taking the smaller of the
            // two lengths keeps the subtraction from wrapping when the message is shorter than the
            // words.
            EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), words.size())), words)
                << c.name << r.err;
        } else {
            EXPECT_EQ(r.err.find("concealed"), std::string::npos) << c.name << r.err;
        }
        // The info runs below take no --no-gapless, so their counts can be compared only with a
        // stream opened in gapless mode.
        if (!c.gapless) continue;
        const Outcome t = sh("info --decode " + q(in));
        EXPECT_EQ(t.status, 0) << c.name;
        const size_t dl = t.out.find("\ndamaged:       ");
        ASSERT_NE(dl, std::string::npos) << c.name << t.out;
        const std::string line = t.out.substr(dl + 1);
        EXPECT_EQ(line.find("concealed") != std::string::npos, si.concealed != 0)
            << c.name << t.out;
        if (si.concealed) {
            EXPECT_EQ(line.substr(line.size() - std::min(line.size(), words.size())), words)
                << t.out;
        }
        const Outcome j = sh("info --json --decode " + q(in));
        EXPECT_EQ(j.status, 0) << c.name;
        // The closing brace makes this the last member of its object and ends the number, so that
        // a count of 1 does not match 12.
        EXPECT_NE(j.out.find("\"concealed\":" + std::to_string(si.concealed) + "}"),
                  std::string::npos)
            << c.name << j.out;
    }
    // The damage above is of the kind the timeline covers.
    EXPECT_GE(with_blocks, 3u);
}

// A stream that turns from stereo to mono: the output keeps the first
// block's channel count.
TEST_F(Cli, ChannelCountChange) {
    const Bytes mixed = tags::cat({stream("cbr128_stereo44.mp3"), stream("mono44.mp3")});
    const std::string in = file("mixed.mp3", mixed);
    // The reference has its mono blocks as single values, and its channel count is that of the
    // last block, so 1 confirms that the stream did change.
    const host::Result ref = host::decode_buffer(mixed.data(), mixed.size());
    ASSERT_EQ(ref.channels, 1);
    Outcome r = sh("decode --no-gapless " + q(in) + " -o " + q(dir + "/m.wav"));
    EXPECT_EQ(r.status, 0);
    // Compares only the first line of the messages, the warning; the summary line that follows is
    // left alone.
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n') + 1),
        "mp3d: " + in +
            ": at 0:00.653 the stream changes to 1 channel; mono duplicated into 2 channels\n");
    const Bytes wav = ts::read_file(dir + "/m.wav");
    const Bytes data = wav_data(wav);
    // Each block is 576 frames of 2 channels and 2 bytes, mono blocks included, because they are
    // written doubled.
    ASSERT_EQ(data.size(), ref.blocks * 576 * 2 * 2);
    EXPECT_EQ(ts::run("test \"$(soxi -c " + q(dir + "/m.wav") + ")\" = 2"), 0);
    // Mono blocks land in both channels.
    const std::vector<int16_t> w = as_pcm(data);
    // The file holds the stereo values plus twice the mono ones, the reference the stereo values
    // plus the mono ones once, so the difference of the sizes is the mono count. With 100 stereo
    // and 40 mono values: 180 - 140 = 40, and the mono part starts at 140 - 40 = 100.
    const size_t mono_from = ref.pcm.size() - (w.size() - ref.pcm.size());  // interleaved mono tail
    for (size_t i = 0; i < w.size() / 2; ++i) {
        if (2 * i < mono_from) continue;
        ASSERT_EQ(w[2 * i], w[2 * i + 1]) << i;
    }
    // Raw output keeps the first channel count too.
    r = sh("decode -q --no-gapless " + q(in) + " -o " + q(dir + "/m.raw"));
    EXPECT_TRUE(ts::read_file(dir + "/m.raw") == data);
}

// Fixes the whole text of info, so a new line or a changed label has to be entered here. The tag
// size is worked out from the builder and not written as a number, since it depends on the frames
// and padding that id3v2() puts in.
TEST_F(Cli, InfoText) {
    const std::string in =
        file("t.mp3", tags::cat({tags::id3v2(1000), stream("cbr128_stereo44.mp3"), tags::id3v1()}));
    const Outcome r = sh("info " + q(in));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The duration follows from the fields below it: 24 frames of 1152 samples are 27648, less the
    // delay of 576 and the padding of 1072 leaves 26000.
    EXPECT_EQ(r.out, "file:          " + in +
                         "\n"
                         "version:       MPEG-1\n"
                         "layer:         III\n"
                         "sampling rate: 44100 Hz\n"
                         "channels:      2 (joint stereo)\n"
                         "bit rate:      128 kbit/s CBR\n"
                         "duration:      0:00.590 (26000 samples, from the Xing frame)\n"
                         "frames:        24\n"
                         "crc:           no\n"
                         "xing:          Info, 24 frames, 10448 bytes, TOC, quality 57\n"
                         "lame:          LAME3.100, delay 576, padding 1072\n"
                         "tags:          ID3v2 x1 (" +
                         std::to_string(tags::id3v2(1000).size()) +
                         " bytes), ID3v1\n"
                         "title:         Test title\n"
                         "artist:        Test artist\n"
                         "genre:         Other\n"
                         "picture:       yes\n");
    // --decode: the decoder's count, and the damage.
    const Outcome d = sh("info --decode " + q(in));
    EXPECT_EQ(d.status, 0);
    EXPECT_NE(d.out.find("duration:      0:00.590 (26000 samples, decoded)\n"), std::string::npos)
        << d.out;
    // The expected line is 25 characters long with its newline, so this compares the end of the
    // output and shows that the damage line comes last.
    EXPECT_EQ(d.out.substr(d.out.size() - 25), "damaged:       0 damaged\n") << d.out;
    const Outcome c = sh("info " + q(ts::data_path("cli/crc_mono8.mp3")));
    EXPECT_NE(c.out.find("version:       MPEG-2.5\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("crc:           yes\n"), std::string::npos) << c.out;
    const Outcome v = sh("info " + q(ts::data_path("cli/vbr_mono22.mp3")));
    EXPECT_NE(v.out.find("bit rate:      VBR, average "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("channels:      1 (mono)\n"), std::string::npos) << v.out;
}

// Lets a real JSON parser read the output and checks the values by field. The quote in the file
// name must survive two steps: the shell, which q() sees to, and the escaping in the JSON text,
// which would not parse without it.
TEST_F(Cli, InfoJson) {
    if (!ts::have_program("python3")) GTEST_SKIP() << "python3 not installed";
    const std::string in =
        file("t\"q.mp3", tags::cat({tags::id3v2(10), tags::id3v2(10), stream("vbr_mono22.mp3"),
                                    tags::apev2(1, 10, true)}));
    const Outcome r = sh("info --json " + q(in));
    ASSERT_EQ(r.status, 0) << r.err;
    spit(dir + "/info.json", Bytes(r.out.begin(), r.out.end()));
    // Each assertion carries the offending value as its message. The sample count follows from the
    // frames, which hold 576 samples in MPEG-2 Layer III: 25 * 576 = 14400, less 576 of delay and
    // 824 of padding, gives 13000. The last assertion compares the complete set of keys, so a
    // field that is added or dropped must be entered here too; unknown values such as bitrate_min
    // are still present, as null.
    const std::string check =
        "import json,sys; d=json.load(open(sys.argv[1]));"
        "assert d['file']==sys.argv[2], d['file'];"
        "assert d['version']=='MPEG-2' and d['layer']==3 and d['sampling_rate']==22050, d;"
        "assert d['channels']==1 and d['mode']=='mono' and d['crc'] is False, d;"
        "assert d['bitrate_mode']=='VBR' and d['bitrate_min'] is None and d['bitrate']>0, d;"
        "assert d['samples']==13000 and abs(d['duration']-13000/22050)<1e-6 and d['frames']==25, d;"
        "assert d['xing']=={'tag':'Xing','frames':25,'bytes':4265,'toc':True,'quality':80}, "
        "d['xing'];"
        "assert d['lame']=={'encoder':'LAME3.100','delay':576,'padding':824}, d['lame'];"
        "t=d['tags']; assert t['id3v2']==2 and not t['id3v1'] and t['apev2'] and "
        "t['apev2_bytes']>0, t;"
        "assert d['duration_source']=='Xing frame' and d['vbri'] is None, d;"
        "assert d['title']=='Test title' and d['picture'] is True and d['changes']==[], d;"
        "assert "
        "sorted(d)==sorted(['file','version','layer','sampling_rate','channels','mode','bitrate_"
        "mode','bitrate','bitrate_min','bitrate_max','duration','samples','duration_source',"
        "'frames','crc','xing','vbri','lame','tags','title','artist','album','genre','comment',"
        "'track','year','picture','changes']), sorted(d)";
    EXPECT_EQ(
        system(("python3 -c " + q(check) + " " + q(dir + "/info.json") + " " + q(in)).c_str()), 0)
        << r.out;
}

// Every output type and sample format, read back by a peer to the same
// 16-bit samples; and the refusals.
TEST_F(Cli, OutputTypesAndSampleFormats) {
    if (!ts::have_program("sox")) GTEST_SKIP() << "sox not installed";
    const std::string in = ts::data_path("cli/cbr128_stereo44.mp3");
    ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/ref.raw")).status, 0);
    const Bytes ref = ts::read_file(dir + "/ref.raw");
    // ext picks the output type and sox_type is what soxi must see in the file. aif and aiff mean
    // the same type; with f32 it has to be AIFF-C, because plain AIFF holds only integer samples.
    const struct {
        const char *ext, *format, *sox_type;
        int bits;
    } cases[] = {
        {"wav", "s16", "wav", 16},   {"wav", "s24", "wav", 24},   {"wav", "s32", "wav", 32},
        {"wav", "f32", "wav", 32},   {"aiff", "s16", "aiff", 16}, {"aif", "s24", "aiff", 24},
        {"aiff", "f32", "aifc", 32}, {"flac", "s16", "flac", 16}, {"flac", "s24", "flac", 24},
        {"caf", "s16", "caf", 16},   {"caf", "s32", "caf", 32},   {"caf", "f32", "caf", 32}};
    for (const auto &c : cases) {
        const std::string what = std::string(c.ext) + " " + c.format;
        const std::string out = dir + "/o." + c.ext;
        const Outcome r = sh("decode -q " + q(in) + " --format " + c.format + " -o " + q(out));
        ASSERT_EQ(r.status, 0) << what << r.err;
        EXPECT_EQ(ts::run("test \"$(soxi -t " + q(out) + ")\" = " + c.sox_type), 0) << what;
        EXPECT_EQ(ts::run("test \"$(soxi -b " + q(out) + ")\" = " + std::to_string(c.bits)), 0)
            << what;
        EXPECT_EQ(ts::run("test \"$(soxi -r " + q(out) + ")\" = 44100"), 0) << what;
        if (!ts::have_program("ffmpeg")) continue;
        ASSERT_EQ(ts::run("ffmpeg -v error -i " + q(out) + " -f s16le " + q(dir + "/back.raw")), 0)
            << what;
        // The wider formats carry the 16-bit value in their upper bits, so turning them back into
        // 16 bits must give the reference byte for byte.
        EXPECT_TRUE(ts::read_file(dir + "/back.raw") == ref) << what;
        // ffmpeg does not overwrite an existing file unless told to, so this one must go before
        // the next case.
        remove((dir + "/back.raw").c_str());
    }
    // Raw samples of every width: little-endian, the 16-bit value on top.
    const std::vector<int16_t> pcm = as_pcm(ref);
    for (const char *f : {"s24", "s32", "f32"}) {
        ASSERT_EQ(sh("decode -q " + q(in) + " --raw --format " + f + " -o -", "",
                     "< /dev/null > " + q(dir + "/w.raw"))
                      .status,
                  0);
        const Bytes w = ts::read_file(dir + "/w.raw");
        // The second character tells s24 from s32 and f32: three bytes per value against four.
        const size_t width = f[1] == '2' ? 3 : 4;
        ASSERT_EQ(w.size(), pcm.size() * width) << f;
        for (size_t i = 0; i < pcm.size(); ++i) {
            uint32_t v = 0;
            for (size_t b = 0; b < width; ++b) v |= uint32_t(w[i * width + b]) << (8 * b);
            if (f[0] == 'f') {
                float x;
                memcpy(&x, &v, 4);
                ASSERT_EQ(x, float(pcm[i]) / 32768.0f) << i;
            } else {
                // The value sits at the top of its word: shifted by 8 bits for s24 and 16 for s32.
                // A negative one has sign bits above the 24 that are stored, so the mask takes
                // them off: -1 becomes 0xFFFFFF00 after the shift and 0xFFFF00 after the mask,
                // which is what three bytes can hold.
                ASSERT_EQ(v, uint32_t(int32_t(pcm[i])) << (8 * (width - 2)) &
                                 (width == 3 ? 0xFFFFFFu : 0xFFFFFFFFu))
                    << f << " " << i;
            }
        }
    }
    // A streamed 24-bit WAV read from a pipe.
    if (ts::have_program("ffmpeg")) {
        EXPECT_EQ(ts::run(tool_cmd() + " decode -q " + q(in) +
                          " --wav --format s24 -o - | ffmpeg "
                          "-v error -f wav -i pipe:0 -f s16le - | cmp - " +
                          q(dir + "/ref.raw")),
                  0);
    }
    // These command lines are well formed and fail only for what the chosen type or file name can
    // hold, so they give status 1 and no hint at --help. They also have to be refused before a
    // file is created.
    const struct {
        std::string args, message;
    } refused[] = {
        {"-o " + q(dir + "/x.mp3"),
         dir + "/x.mp3: the extension names no output type (wav, aiff, flac, caf, raw)"},
        {"-o " + q(dir + "/x.ogg"),
         dir + "/x.ogg: the extension names no output type (wav, aiff, flac, caf, raw)"},
        {"--format f32 -o " + q(dir + "/x.flac"), dir + "/x.flac: FLAC cannot hold f32 samples"},
        {"--format s32 -o " + q(dir + "/x.flac"), dir + "/x.flac: FLAC cannot hold s32 samples"},
        {"--type flac -o -", "standard output: only WAV or raw PCM can go to standard output"},
    };
    const std::set<std::string> before = listing(dir);
    for (const auto &c : refused) {
        const Outcome r = sh("decode " + q(in) + " " + c.args, "", "< /dev/null > /dev/null");
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, "mp3d: " + c.message + "\n") << c.args;
    }
    EXPECT_EQ(listing(dir), before);
    // --type names the type whatever the extension.
    ASSERT_EQ(sh("decode -q " + q(in) + " --type flac -o " + q(dir + "/flac.bin")).status, 0);
    EXPECT_EQ(ts::run("test \"$(soxi -t " + q(dir + "/flac.bin") + ")\" = flac"), 0);
}

// Several INPUTs: one output each in DIR, one summary line each, status 1
// when any failed, the others done all the same.
TEST_F(Cli, ManyInputs) {
    mkdir((dir + "/in").c_str(), 0755);
    mkdir((dir + "/in/other").c_str(), 0755);
    spit(dir + "/in/a.mp3", stream("cbr128_stereo44.mp3"));
    spit(dir + "/in/b.mp2", stream("layer2_stereo48.mp2"));
    spit(dir + "/in/junk.mp3", Bytes(5000, 0x11));
    // This input shares its last name component with in/a.mp3, so in one output folder both would
    // want the same file.
    spit(dir + "/in/other/a.mp3", stream("vbr_mono22.mp3"));
    // DIR is made when missing, its parents too.
    Outcome r = sh("decode -q in/a.mp3 -d none/out", "", "< /dev/null", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listing(dir + "/none/out"), std::set<std::string>{"a.wav"});
    r = sh("decode in/a.mp3 in/b.mp2 -d out", "", "< /dev/null", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "in/a.mp3 -> out/a.wav: 0:00.590 (44100 Hz, 2 channels), 24 frames, 0 damaged\n"
              "in/b.mp2 -> out/b.wav: 0:00.504 (48000 Hz, 2 channels), 21 frames, 0 damaged\n");
    EXPECT_EQ(listing(dir + "/out"), (std::set<std::string>{"a.wav", "b.wav"}));
    r = sh("decode in/junk.mp3 in/a.mp3 in/other/a.mp3 in/b.mp2 -d out --type flac", "",
           "< /dev/null", dir);
    EXPECT_EQ(r.status, 1);
    // The messages keep the order of the inputs, with failures in between. The third input is
    // refused rather than allowed to overwrite out/a.flac, and the first failure does not keep the
    // last input from being decoded. Either failure alone would make the status 1.
    EXPECT_EQ(r.err,
              "mp3d: in/junk.mp3: not MPEG audio (no frame in the first 4096 bytes)\n"
              "in/a.mp3 -> out/a.flac: 0:00.590 (44100 Hz, 2 channels), 24 frames, 0 damaged\n"
              "mp3d: in/other/a.mp3: its output out/a.flac is an earlier INPUT's output\n"
              "in/b.mp2 -> out/b.flac: 0:00.504 (48000 Hz, 2 channels), 21 frames, 0 damaged\n");
    EXPECT_EQ(listing(dir + "/out"), (std::set<std::string>{"a.wav", "b.wav", "a.flac", "b.flac"}));
    // Without -d: the current directory.
    r = sh("decode -q ../in/a.mp3 ../in/b.mp2 --raw", "", "< /dev/null", dir + "/out");
    EXPECT_EQ(r.status, 0) << r.err;
    // 26000 frames of two 16-bit channels, the trimmed length, so the default output of a run
    // without -d holds the whole track.
    EXPECT_EQ(ts::read_file(dir + "/out/a.raw").size(), 26000u * 4);

    // info: a block per INPUT, a blank line between; JSON: a line each.
    r = sh("info in/a.mp3 in/junk.mp3 in/b.mp2", "", "< /dev/null", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mp3d: in/junk.mp3: not MPEG audio (no frame in the first 4096 bytes)\n");
    EXPECT_EQ(r.out.rfind("file:          in/a.mp3\n", 0), 0u) << r.out;
    // The blank line belongs between two blocks that were printed; the input that failed in the
    // middle leaves neither a block nor a second blank line.
    EXPECT_NE(r.out.find("\n\nfile:          in/b.mp2\n"), std::string::npos) << r.out;
    r = sh("info --json in/a.mp3 in/b.mp2 in/other/a.mp3", "", "< /dev/null", dir);
    EXPECT_EQ(r.status, 0);
    // One object per line, so a reader can parse line by line; a newline inside an object would
    // raise the count.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    if (ts::have_program("python3")) {
        spit(dir + "/info.json", Bytes(r.out.begin(), r.out.end()));
        EXPECT_EQ(ts::run("python3 -c 'import json,sys; "
                          "d=[json.loads(l) for l in open(sys.argv[1])]; "
                          "assert [x[\"file\"] for x in d]==[\"in/a.mp3\",\"in/b.mp2\","
                          "\"in/other/a.mp3\"], d' " +
                          q(dir + "/info.json")),
                  0);
    }
}

// -j N decodes N INPUTs at once: the same outputs, and the same messages
// and trace, in the INPUTs' order, as one at a time; a failure among them
// is reported in its place.
TEST_F(Cli, ParallelDecodesKeepTheOrder) {
    std::vector<std::string> names;
    const char *const kinds[] = {"cbr128_stereo44.mp3", "vbr_mono22.mp3", "layer2_stereo48.mp2",
                                 "crc_mono8.mp3", "seek_l3.mp3"};
    for (int i = 0; i < 10; ++i) {
        const std::string name = "in" + std::to_string(i) + ".mp3";
        // Input 4 is junk in place of seek_l3.mp3, which still comes in as input 9. The streams
        // differ in length, so parallel decodes are likely to finish in another order than they
        // were given.
        spit(dir + "/" + name, i == 4 ? Bytes(9000, 0x11) : stream(kinds[i % 5]));
        names.push_back(name);
    }
    names.push_back("in2.mp3");  // the same output again: refused
    std::string list;
    for (const std::string &n : names) list += " " + n;
    const Outcome one = sh("decode" + list + " -d one --trace one.trace", "", "< /dev/null", dir);
    EXPECT_EQ(one.status, 1);
    // Three spellings of the option, with fewer decodes than the 11 inputs and with as many.
    for (const char *j : {"-j 4", "-j3", "--jobs=11"}) {
        const Outcome many =
            sh("decode" + list + " -d many " + j + " --trace many.trace", "", "< /dev/null", dir);
        EXPECT_EQ(many.status, 1) << j;
        std::string want = one.err;
        // Only the folder's name may differ between the two runs, so it is exchanged in the
        // expected text. The space in front keeps the match to the beginning of a path, 5 is the
        // length of the text replaced, and the loop ends because the new text does not contain the
        // old one.
        for (size_t at; (at = want.find(" one/")) != std::string::npos;)
            want.replace(at, 5, " many/");
        EXPECT_EQ(many.err, want) << j;
        EXPECT_TRUE(ts::read_file(dir + "/many.trace") == ts::read_file(dir + "/one.trace")) << j;
        EXPECT_EQ(listing(dir + "/many"), listing(dir + "/one")) << j;
        for (const std::string &f : listing(dir + "/one"))
            EXPECT_TRUE(ts::read_file(dir + "/many/" + f) == ts::read_file(dir + "/one/" + f))
                << j << " " << f;
        // The next number of jobs must start without the folder, or files left by this one could
        // pass for its own.
        ts::run("rm -rf " + q(dir + "/many"));
    }
    const Outcome bad = sh("decode" + list + " -d x -j 0", "", "< /dev/null", dir);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(
        bad.err,
        "mp3d: -j takes a number of decodes at once (1 to 64), not '0' (try 'mp3d --help')\n");
}

// mp3d play without a sound card: ALSA's file plugin (over its null
// device, set up by an asoundrc in a home of the test's own) keeps what is
// played. The bytes are those of decode --raw: two files one after the
// other without a gap, paused and resumed; after a seek forward and back
// (keys from a pipe, one per 20 ms piece of sound, other bytes only taking
// a piece's time) those of decode --raw --start; a file that is not MPEG
// audio has decode's message and the next one still plays.
TEST_F(Cli, PlayIsDecodeThroughAlsa) {
    if (access("/usr/share/alsa/alsa.conf", R_OK) != 0) GTEST_SKIP() << "no ALSA configuration";
    const std::string cap = dir + "/cap.raw";
    // ALSA reads .asoundrc from the folder that HOME names, so this file reaches only the runs
    // that have home in front of the tool. What is played goes to the null device and, as raw
    // bytes, to cap.
    spit(dir + "/.asoundrc", [&] {
        const std::string rc = "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" +
                               cap + "\"\n  format \"raw\"\n}\n";
        return Bytes(rc.begin(), rc.end());
    }());
    const std::string home = "HOME=" + q(dir) + " ";
    // Gives the bytes that decode --raw writes for an input, with further options if any. The file
    // is removed again, so each call reads only what its own run wrote.
    auto raw = [&](const std::string &in, const std::string &more) {
        const std::string o = dir + "/ref.raw";
        EXPECT_EQ(sh("decode -q --raw " + q(in) + more + " -o " + q(o)).status, 0) << in;
        const Bytes b = ts::read_file(o);
        remove(o.c_str());
        return b;
    };
    const std::string a = ts::data_path("cli/cbr128_stereo44.mp3");
    const std::string b =
        file("b.mp3", tags::cat({tags::id3v2(100), stream("cbr128_stereo44.mp3"), tags::id3v1()}));
    const Bytes ra = raw(a, ""), rb = raw(b, "");
    // post is empty so that standard input stays the pipe from printf; the default < /dev/null
    // would take the keys away. The assignment in home stands directly before the tool, behind the
    // pipe sign, so it applies to the tool. The first space pauses the sound and the second one
    // resumes it.
    Outcome r = sh("play " + q(a) + " " + q(b), "printf 'xx  xxxx' | " + home, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ts::read_file(cap) == tags::cat({ra, rb}));

    // Errors as decode has them; the other INPUTs still play.
    const std::string junk = file("junk.mp3", Bytes(9000, 0x11));
    // The message for the junk file is taken from a decode of it, so this test follows the wording
    // and does not fix it a second time.
    const Outcome d = sh("decode " + q(junk) + " -o " + q(dir + "/junk.wav"));
    r = sh("play -q " + q(junk) + " " + q(a), home, "< /dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, d.err);
    EXPECT_TRUE(ts::read_file(cap) == ra);

    // Seeking needs a longer stream: 25 s from lame.
    if (!ts::have_program("sox") || !ts::have_program("lame")) GTEST_SKIP() << "no sox or lame";
    const std::string t = dir + "/t.mp3";
    ASSERT_EQ(
        ts::run("sox -n -r 44100 -c 2 -b 16 " + q(dir + "/t.wav") +
                " synth 25 sine 440 sine 660 && lame --quiet " + q(dir + "/t.wav") + " " + q(t)),
        0);
    const Bytes rt = raw(t, "");
    // printf turns \033 into the escape byte, so the tool sees the sequences that a terminal sends
    // for the right and left arrow keys. The x bytes let some sound pass between the seeks, and
    // without them the parts told apart below would be empty.
    r = sh("play -q " + q(t) + " " + q(a), "printf 'xxxxx\\033[Cxxxxx\\033[Dxxxn' | " + home, "");
    EXPECT_EQ(r.status, 0) << r.err;
    const Bytes got = ts::read_file(cap);
    // Counts how many bytes agree from two starting points on. Samples behind a seek may agree by
    // chance for part of a frame, so the count is rounded down to 4 bytes, one stereo frame: 10
    // gives 8.
    auto common = [](const Bytes &x, size_t xa, const Bytes &y, size_t ya) {
        size_t n = 0;
        while (xa + n < x.size() && ya + n < y.size() && x[xa + n] == y[ya + n]) ++n;
        return n & ~size_t(3);  // whole stereo frames
    };
    const size_t step = 10 * 44100 * 4;
    // Cuts what was played into parts by where it matches the full decode. The first part runs
    // from the start up to the seek. The next one continues step bytes further on in the stream,
    // 10 s or 1764000 bytes. The seek back then starts from first + step + fwd and goes back by
    // step, so the third part matches at first + fwd, the same offset in both.
    const size_t first = common(got, 0, rt, 0);  // up to the seek forward
    const size_t fwd = common(got, first, rt, first + step);
    const size_t back = common(got, first + fwd, rt, first + fwd);  // 10 s back from there
    EXPECT_GT(first, 0u);
    EXPECT_GT(fwd, 0u);
    EXPECT_GT(back, 0u);
    // After the seek: decode --start at that sample.
    char at[64];
    // first is in bytes, so first / 4 is the frame of the seek and 441000 frames are the 10 s
    // added to it. Nine decimals are far finer than one sample, about 0.0000227 s at 44100 Hz, so
    // rounding brings back the exact frame.
    snprintf(at, sizeof at, " --start %.9f --duration %.9f", double(first / 4 + 441000) / 44100,
             double(fwd / 4) / 44100);
    EXPECT_TRUE(raw(t, at) == Bytes(got.begin() + long(first), got.begin() + long(first + fwd)));
    // 'n' then went on to the second file, whole.
    EXPECT_TRUE(Bytes(got.begin() + long(first + fwd + back), got.end()) == ra)
        << first << " " << fwd << " " << back << " " << got.size();

    // q quits at once, with status 0.
    r = sh("play -q " + q(t) + " " + q(a), "printf 'xxq' | " + home, "");
    EXPECT_EQ(r.status, 0) << r.err;
    // The capture must be shorter than the first file alone: the quit ended the sound in the
    // middle of it and did not go on to the second one.
    EXPECT_LT(ts::read_file(cap).size(), rt.size());
}

// JSON is valid UTF-8 whatever the file name's bytes: what is not UTF-8
// becomes U+FFFD, what is stays.
TEST_F(Cli, InfoJsonForAnyFileName) {
    if (!ts::have_program("python3")) GTEST_SKIP() << "python3 not installed";
    // name holds the bytes given to the file system, shown what must come back from the JSON. A \x
    // escape takes in every hexadecimal digit that follows, so in these literals it has to be
    // followed by some other character, here a dot, a letter beyond f or a new escape.
    const struct {
        std::string name, shown;
    } cases[] = {
        {"caf\xC3\xA9.mp3", "caf\xC3\xA9.mp3"},      // UTF-8 kept
        {"bad\xFF.mp3", "bad\xEF\xBF\xBD.mp3"},      // a byte that is never UTF-8
        {"cut\xE2\x82.mp3", "cut\xEF\xBF\xBD.mp3"},  // a sequence cut short: one U+FFFD, as
                                                     // Python's decoder gives
        {"over\xC0\xAF.mp3", "over\xEF\xBF\xBD\xEF\xBF\xBD.mp3"},                // an overlong form
        {"sur\xED\xA0\x80.mp3", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.mp3"},  // a surrogate
        {"ctl\x01\x7F\tq\"b\\.mp3", "ctl\x01\x7F\tq\"b\\.mp3"},  // escaped, not lost
    };
    for (const auto &c : cases) {
        const std::string in = file(c.name, stream("cbr128_stereo44.mp3"));
        const Outcome r = sh("info --json " + q(in));
        ASSERT_EQ(r.status, 0) << r.err;
        spit(dir + "/j", Bytes(r.out.begin(), r.out.end()));
        const std::string want = dir + "/" + c.shown;
        // The expected name travels in a file as well, so that its bytes reach Python without
        // passing through the shell and the decoding of arguments. The tool shows the path as it
        // was given, which is why dir stands in front.
        spit(dir + "/want", Bytes(want.begin(), want.end()));
        // Strict: the bytes must decode as UTF-8 and parse as JSON.
        EXPECT_EQ(
            ts::run("python3 -c 'import json,sys; "
                    "d=json.loads(open(sys.argv[1],\"rb\").read().decode(\"utf-8\",\"strict\"));"
                    "w=open(sys.argv[2],\"rb\").read().decode(\"utf-8\");"
                    "assert d[\"file\"]==w, (d[\"file\"], w)' " +
                    q(dir + "/j") + " " + q(dir + "/want")),
            0)
            << r.out;
        remove(in.c_str());
    }
}

// Files that are not MPEG audio are refused with a reason, whatever the
// few false frames their bytes may hold.
TEST_F(Cli, NotMpegAudio) {
    const Bytes wav = stream("pcm.wav");
    // The FLAC file is made by the tool itself, so this type can be tested without another
    // program.
    const std::string flac = dir + "/x.flac";
    ASSERT_EQ(
        sh("decode -q " + q(ts::data_path("cli/cbr128_stereo44.mp3")) + " -o " + q(flac)).status,
        0);
    // Noise with a real stream inside, a thirtieth of it.
    Bytes noise(400000);
    uint32_t x = 1;
    // A simple generator with a fixed start gives the same noise on each run, so that a false
    // frame header in it is either there each time or not at all. The top 8 bits are taken because
    // the low ones of such a generator repeat after a few steps.
    for (uint8_t &b : noise) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    const Bytes buried =
        tags::cat({Bytes(noise.begin(), noise.begin() + 200000), stream("cbr128_stereo44.mp3"),
                   Bytes(noise.begin() + 200000, noise.end())});
    // With an empty message only the beginning is checked, up to the parenthesis after not MPEG
    // audio; the reason given inside it may then vary with the data.
    struct Case {
        std::string file, message;
    };
    std::vector<Case> cases = {
        {ts::data_path("cli/pcm.wav"), "a RIFF/WAVE file, not MPEG audio"},
        {file("tagged.wav", tags::cat({tags::id3v2(100), wav})),
         "a RIFF/WAVE file, not MPEG audio"},
        {flac, "a FLAC file, not MPEG audio"},
        {ts::data_path("cli/freeformat.mp3"),
         "free-format MPEG audio (bit rate index 0) is not supported"},
        {file("buried.mp3", buried), ""},
        // Noise, and a picture's header on noise: never free-format audio
        // for the few header-like words noise holds.
        {file("random.bin", noise), ""},
        {file("picture.png", tags::cat({Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                                        Bytes(noise.begin() + 1000, noise.begin() + 90000)})),
         ""},
    };
    if (ts::have_program("ffmpeg")) {
        // AAC in ADTS frames: a sync word of its own, layer bits 00.
        const std::string adts = dir + "/x.aac";
        ASSERT_EQ(ts::run("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=3 -c:a aac "
                          "-f adts " +
                          q(adts)),
                  0);
        cases.push_back({adts, ""});
    }
    if (ts::have_program("ffmpeg")) {
        const std::string ogg = dir + "/x.ogg";
        ASSERT_EQ(ts::run("ffmpeg -v error -i " + q(ts::data_path("cli/pcm.wav")) +
                          " -c:a flac -f ogg " + q(ogg)),
                  0);
        cases.push_back({ogg, "an Ogg file, not MPEG audio"});
    }
    for (const Case &c : cases) {
        // Both commands must refuse the same file in the same words. Only decode is given an
        // output, since info has none.
        for (const char *cmd : {"decode", "info"}) {
            const std::string args = std::string(cmd) + " " + q(c.file) +
                                     (cmd[0] == 'd' ? " -o " + q(dir + "/out.wav") : "");
            const Outcome r = sh(args);
            EXPECT_EQ(r.status, 1) << args;
            if (!c.message.empty()) {
                EXPECT_EQ(r.err, "mp3d: " + c.file + ": " + c.message + "\n") << args;
            } else {
                EXPECT_EQ(r.err.rfind("mp3d: " + c.file + ": not MPEG audio (", 0), 0u) << r.err;
            }
        }
    }
    // Checked once after the loop: none of the refused decodes may have left an output.
    EXPECT_NE(access((dir + "/out.wav").c_str(), F_OK), 0);
    // A WAVE file that holds MPEG audio (format 0x55) is MPEG audio.
    if (ts::have_program("ffmpeg")) {
        const std::string w = dir + "/mpeg.wav";
        ASSERT_EQ(ts::run("ffmpeg -v error -i " + q(ts::data_path("cli/cbr128_stereo44.mp3")) +
                          " -c:a copy -f wav " + q(w)),
                  0);
        const Outcome r = sh("decode " + q(w) + " -o " + q(dir + "/out.raw"));
        EXPECT_EQ(r.status, 0) << r.err;
        // 20000 stereo frames of 4 bytes. The bound is loose, because the copy inside the WAVE
        // file need not keep the trimming data that makes it 26000.
        EXPECT_GT(ts::read_file(dir + "/out.raw").size(), 20000u * 4);
    }
}

// The tags as lame writes them (ID3v2 with a picture, ID3v1) and an APEv2
// tag as taggers write it: every field.
TEST_F(Cli, InfoTags) {
    const std::string pic = "image/png";
    // A binary cover item begins with a file name and a zero byte; what follows is the picture,
    // here 290 bytes of filler, since only its presence is reported.
    std::vector<uint8_t> cover = {'c', 'o', 'v', 'e', 'r', '.', 'p', 'n', 'g', 0};
    cover.resize(300, 0x89);
    // APEv2 values carry their length in front, so the terminating zero of the C string is left
    // out.
    auto text = [](const char *s) { return Bytes(s, s + strlen(s)); };
    const Bytes ape = tags::apev2_items({{"Title", text("Ape Title"), false},
                                         {"Artist", text("Ape Artist"), false},
                                         {"Album", text("Ape Album"), false},
                                         {"Track", text("3/9"), false},
                                         {"Year", text("1999"), false},
                                         {"Comment", text("Ape comment"), false},
                                         {"Genre", text("Rock"), false},
                                         {"Cover Art (Front)", cover, true}});
    const std::string ape_file = file("ape.mp3", tags::cat({stream("vbr_mono22.mp3"), ape}));
    const struct {
        std::string file, title, artist, album, genre, comment;
        int track, year;
        bool picture;
    } cases[] = {
        {ts::data_path("cli/tagged_id3v2.mp3"), "The Title", "The Artist", "The Album", "Jazz",
         "A comment", 7, 2023, true},
        {ts::data_path("cli/tagged_id3v1.mp3"), "The Title", "The Artist", "The Album", "Jazz",
         "A comment", 7, 2023, false},
        {ape_file, "Ape Title", "Ape Artist", "Ape Album", "Rock", "Ape comment", 3, 1999, true},
    };
    for (const auto &c : cases) {
        const Outcome r = sh("info " + q(c.file));
        ASSERT_EQ(r.status, 0) << r.err;
        // The fields are compared as one block of text, which fixes their order and leaves no room
        // for another line in between. Track 3/9 is shown as 3, the number before the slash. The
        // picture line is there only when there is a picture.
        const std::string fields = "title:         " + c.title + "\nartist:        " + c.artist +
                                   "\nalbum:         " + c.album + "\ngenre:         " + c.genre +
                                   "\ncomment:       " + c.comment +
                                   "\ntrack:         " + std::to_string(c.track) +
                                   "\nyear:          " + std::to_string(c.year) + "\n" +
                                   (c.picture ? "picture:       yes\n" : "");
        EXPECT_NE(r.out.find(fields), std::string::npos) << r.out;
        if (!c.picture) {
            EXPECT_EQ(r.out.find("picture:"), std::string::npos) << r.out;
        }
        // From a pipe, the fields of a leading ID3v2 tag.
        if (c.file.find("id3v2") != std::string::npos) {
            const Outcome p = sh("info -", "cat " + q(c.file) + " | ", "");
            EXPECT_NE(p.out.find(fields), std::string::npos) << p.out;
        }
        const Outcome j = sh("info --json " + q(c.file));
        EXPECT_NE(j.out.find(",\"title\":\"" + c.title + "\",\"artist\":\"" + c.artist +
                             "\",\"album\":\"" + c.album + "\",\"genre\":\"" + c.genre +
                             "\",\"comment\":\"" + c.comment + "\",\"track\":" +
                             std::to_string(c.track) + ",\"year\":" + std::to_string(c.year) +
                             ",\"picture\":" + (c.picture ? "true" : "false")),
                  std::string::npos)
            << j.out;
    }
}

// What info says without decoding is what decoding writes: from the Xing
// frame (lame's files) or from the frame headers, for every test stream;
// a pipe is walked through.
TEST_F(Cli, InfoDurationIsTheDecodedOne) {
    std::vector<std::string> files = host::stream_files(ts::data_path("streams"));
    for (const char *c : kStreams) files.push_back(ts::data_path(std::string("cli/") + c));
    files.push_back(ts::data_path("cli/seek_l3.mp3"));
    files.push_back(ts::data_path("cli/seek_l2.mp2"));
    for (const std::string &j : host::stream_files(ts::data_path("joined"))) files.push_back(j);
    // Guards against a data folder that was not found: the loop would then run over a handful of
    // files and pass.
    ASSERT_GT(files.size(), 40u);
    for (const std::string &f : files) {
        const Outcome d =
            sh("decode -q " + q(f) + " --raw -o -", "", "< /dev/null > " + q(dir + "/o"));
        ASSERT_EQ(d.status, 0) << f << d.err;
        const Outcome i = sh("info --json " + q(f));
        ASSERT_EQ(i.status, 0) << f << i.err;
        const bool lame = i.out.find("\"lame\":{") != std::string::npos;
        const size_t at = i.out.find("\"channels\":");
        // The numbers are taken from the JSON by hand: 11 and 10 are the lengths of the quoted
        // names with their colon, and the conversion stops at the comma behind the digits.
        const int ch = atoi(i.out.c_str() + at + 11);
        const size_t sa = i.out.find("\"samples\":");
        const unsigned long long samples = strtoull(i.out.c_str() + sa + 10, nullptr, 10);
        // Samples per channel times 2 bytes times channels must be the size of the decoded file,
        // so info without decoding has to allow for the same trimming as decode does.
        EXPECT_EQ(samples * 2 * unsigned(ch), ts::read_file(dir + "/o").size()) << f << i.out;
        const bool joined = f.find("joined/") != std::string::npos;
        // The count in a Xing frame covers only its own track. A joined file has more behind it,
        // so its duration must come from the frame headers even though it has a Xing frame.
        EXPECT_NE(i.out.find(lame && !joined ? "\"duration_source\":\"Xing frame\""
                                             : "\"duration_source\":\"frame headers\""),
                  std::string::npos)
            << f << i.out;
        // From a pipe: the headers are walked.
        const Outcome p = sh("info --json -", "cat " + q(f) + " | ", "");
        ASSERT_EQ(p.status, 0) << f << p.err;
        if (!lame) {
            // Twenty characters from the name on take in the number and the start of the next
            // field, so the piped run must print the same count and not merely one with the same
            // first digits.
            EXPECT_NE(p.out.find(i.out.substr(sa, 20)), std::string::npos) << f << p.out;
        }
    }
}

// Replacing OUTPUT keeps its permission bits; a new file gets the umask's.
TEST_F(Cli, ReplacedOutputKeepsItsMode) {
    const std::string in = ts::data_path("cli/cbr128_stereo44.mp3");
    for (mode_t mode : {0600, 0640, 0755}) {
        for (const char *ext : {"wav", "raw", "flac"}) {
            const std::string out = dir + "/o." + ext;
            spit(out, Bytes{'o', 'l', 'd'});
            // Set after the file is made, because the umask takes part in creating a file but not
            // in chmod().
            ASSERT_EQ(chmod(out.c_str(), mode), 0);
            ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(out)).status, 0);
            struct stat st;
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            // The mask keeps the permission bits together with the set-id and sticky bits and
            // drops the file type. The size check below shows that the three old bytes were really
            // replaced.
            EXPECT_EQ(st.st_mode & 07777, mode) << ext;
            EXPECT_GT(st.st_size, 1000) << ext;
            remove(out.c_str());
        }
    }
    ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/new.wav"), "umask 027; ").status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/new.wav").c_str(), &st), 0);
    // New files start from 0666, and the umask 027 takes away the group's write bit and the
    // others' bits, which leaves 0640. The umask was set in the shell of this one run only.
    EXPECT_EQ(st.st_mode & 07777, mode_t(0640));
}

// An interrupt while writing WAV to a redirected standard output leaves a
// file whose header tells its real length; one while writing a file
// leaves nothing.
TEST_F(Cli, InterruptLeavesReadableOutput) {
    const Bytes one = stream("seek_l3.mp3");  // more than the first window takes
    const std::string in = file("in.mp3", tags::cat({one, one, one, one}));
    const std::string wav = dir + "/out.wav";
    for (const char *how : {"redirect", "file"}) {
        const bool redirect = how[0] == 'r';
        // The input stalls after its first bytes; the interrupt comes
        // while the tool waits for more.
        const std::string run = "{ cat " + q(in) + "; sleep 5; } | " + tool_cmd() +
                                " decode -q - " +
                                (redirect ? " --wav -o - > " + q(wav) : " -o " + q(wav));
        const std::string st = dir + "/status";
        // The interrupt once the output has begun (the tool's handlers are
        // in place before it opens its output).
        const std::string begun =
            redirect ? "test -s " + q(wav) : "ls -a " + q(dir) + " | grep -q '^\\.out\\.wav\\.'";
        // The loop waits up to 5 s for the output to begin: for a redirected one until the file
        // has bytes, for a named one until the temporary file shows up. Only then is the signal
        // sent, to the last command of the pipeline, and wait hands over its status. An earlier
        // signal could find nothing to put in order.
        ASSERT_EQ(ts::run("{ " + run + " & p=$!; for i in $(seq 100); do " + begun +
                          " && break; sleep 0.05; done; sleep 0.1; kill -INT $p; wait $p; "
                          "echo $? > " +
                          q(st) + "; } 2>/dev/null"),
                  0);
        const std::string status = slurp(st);
        remove(st.c_str());
        // Status 0 means that the tool had read its input to the end before the signal came, so
        // the run says nothing about interrupts. It is marked as a failure, and the loop goes on
        // with the other way.
        if (status == "0\n") {
            ADD_FAILURE() << "the decode ended before the interrupt; make the input longer";
            continue;
        }
        EXPECT_EQ(status, "130\n") << how;
        if (!redirect) {
            EXPECT_EQ(listing(dir), (std::set<std::string>{"in.mp3"})) << how;
            continue;
        }
        const Bytes w = ts::read_file(wav);
        // At least 80 bytes of header and one second of sound, 32000 stereo frames of 4 bytes
        // each, so the output had truly begun. It also makes the fixed offsets read below valid.
        ASSERT_GT(w.size(), 80u + 4 * 32000);
        // The header of a file (with the room for RF64), sizes fixed up.
        const uint32_t data =
            uint32_t(w[76]) | uint32_t(w[77]) << 8 | uint32_t(w[78]) << 16 | uint32_t(w[79]) << 24;
        // The data chunk opens at byte 72 with its name, its size follows at 76 and the samples at
        // 80. The size must equal the rest of the file, which a header left as first written, with
        // the length still unknown, would not do.
        EXPECT_EQ(memcmp(w.data() + 72, "data", 4), 0);
        EXPECT_EQ(size_t(data) + 80, w.size());
        EXPECT_EQ(wav_data(w).size(), data);
        // No stereo frame may be cut in two, so the size is a multiple of 4.
        EXPECT_EQ((data & 3), 0u);
        if (ts::have_program("soxi")) {
            EXPECT_EQ(ts::run("test \"$(soxi -s " + q(wav) + ")\" = " + std::to_string(data / 4)),
                      0);
        }
        remove(wav.c_str());
    }
}

// The progress line on a terminal never reaches the last column.
TEST_F(Cli, ProgressLineFitsTheTerminal) {
    if (!ts::have_program("python3")) GTEST_SKIP() << "python3 not installed";
    // With 60 letters the name alone is longer than three of the four widths tried, so the line
    // has to be shortened to fit them.
    const std::string in = file(std::string(60, 'n') + ".mp3", stream("seek_l3.mp3"));
    // The script runs the command on a pseudo-terminal of the given width and reads until the
    // other end closes, which Linux reports as an error and not as an empty read. It then cuts the
    // output at each carriage return and at the code that erases the rest of a line, and drops the
    // summary, known by its arrow, since that may be longer. What remains must not be empty, and
    // each piece must be shorter than the width, because a full last column makes some terminals
    // wrap.
    const std::string script =
        "import os,pty,sys,fcntl,termios,struct\n"
        "cols=int(sys.argv[1])\n"
        "try: pid,fd=pty.fork()\n"
        "except OSError: sys.exit(77)\n"
        "if pid==0:\n"
        "    fcntl.ioctl(0,termios.TIOCSWINSZ,struct.pack('HHHH',24,cols,0,0))\n"
        "    os.execvp('sh',['sh','-c',sys.argv[2]])\n"
        "out=b''\n"
        "while True:\n"
        "    try: b=os.read(fd,4096)\n"
        "    except OSError: break\n"
        "    if not b: break\n"
        "    out+=b\n"
        "os.waitpid(pid,0)\n"
        "lines=[p.split(b'\\x1b[K')[0] for p in out.replace(b'\\n',b'\\r').split(b'\\r')]\n"
        "shown=[l for l in lines if l and b' -> ' not in l]\n"
        "assert shown, out\n"
        "assert all(len(l.decode())<cols for l in shown), shown\n";
    spit(dir + "/term.py", Bytes(script.begin(), script.end()));
    for (int cols : {100, 40, 20, 8}) {
        const std::string cmd =
            tool_cmd() + " decode " + q(in) + " -o " + q(dir + "/o.wav") + " < /dev/null";
        const int rc =
            ts::run("python3 " + q(dir + "/term.py") + " " + std::to_string(cols) + " " + q(cmd));
        // 77 is the script's own sign that no pseudo-terminal could be opened; it is told apart
        // from a failed assertion, which gives another status.
        if (WIFEXITED(rc) && WEXITSTATUS(rc) == 77) GTEST_SKIP() << "no pseudo-terminal";
        EXPECT_EQ(rc, 0) << cols;
    }
}

// --start and --duration give exactly the samples of a decode of
// everything, cut: at many offsets, Layer III (MPEG-1 VBR with its
// reservoir, MPEG-2), Layer II and Layer I, trimmed or not, from a file
// (a seek) and from a pipe (decoded through).
TEST_F(Cli, StartAndDurationAreSampleExact) {
    const struct {
        const char *file;
        int rate, channels;
    } files[] = {{"cli/seek_l3.mp3", 32000, 2},
                 {"cli/seek_l2.mp2", 48000, 2},
                 {"cli/vbr_mono22.mp3", 22050, 1},
                 {"streams/l1-44k-stereo.mp1", 44100, 2}};
    // TIME as given, and the same in seconds.
    const struct {
        const char *time;
        double seconds;
    } starts[] = {{"0", 0},     {"0.001", 0.001},  {"0.013", 0.013},    {"0.05", 0.05},
                  {"0.1", 0.1}, {"0.2", 0.2},      {"0.2612", 0.2612},  {"0:00.333", 0.333},
                  {"0.5", 0.5}, {"0:00.61", 0.61}, {"0.75", 0.75},      {"0.9", 0.9},
                  {"1.1", 1.1}, {"0:01", 1.0},     {"0:00:00.45", 0.45}};
    for (const auto &f : files) {
        const std::string in = ts::data_path(f.file);
        for (const char *g : {"", " --no-gapless"}) {
            ASSERT_EQ(sh("decode -q --raw " + q(in) + g + " -o " + q(dir + "/full.raw")).status, 0);
            const std::vector<int16_t> full = ts::read_pcm_file(dir + "/full.raw");
            for (const auto &st : starts) {
                // 0.1 s usually ends inside the stream, while 5 s reaches past its end and must
                // give everything that is left without an error.
                for (const char *dur : {"0.1", "5"}) {
                    const std::string what =
                        std::string(f.file) + g + " --start " + st.time + " --duration " + dur;
                    // A time becomes the nearest sample, and then an index into interleaved
                    // values. 0.2612 s at 32000 Hz is 8358.4, so frame 8358 and, in stereo, value
                    // 16716. Rounding after the multiplication by the channel count could land
                    // between two channels.
                    const size_t from = size_t(st.seconds * f.rate + 0.5) * size_t(f.channels);
                    const size_t n =
                        size_t(strtod(dur, nullptr) * f.rate + 0.5) * size_t(f.channels);
                    // Both ends are held to the length of the full decode, since iterators beyond
                    // it are not allowed; a start past the end gives an empty range.
                    const size_t b = std::min(from, full.size());
                    const std::vector<int16_t> want(
                        full.begin() + long(b), full.begin() + long(std::min(full.size(), b + n)));
                    const Outcome r = sh("decode -q --raw " + q(in) + g + " --start " + st.time +
                                         " --duration " + dur + " -o " + q(dir + "/cut.raw"));
                    // This happens in the short streams: trimmed, vbr_mono22.mp3 has 13000 samples
                    // at 22050 Hz, 0.59 s, so the starts from 0.61 s on are refused there. The
                    // expected result comes from the full decode, so no table of lengths is
                    // needed.
                    if (want.empty()) {
                        // Past the end: refused, nothing written.
                        EXPECT_EQ(r.status, 1) << what;
                        EXPECT_NE(r.err.find(" is past the end"), std::string::npos) << r.err;
                        EXPECT_NE(access((dir + "/cut.raw").c_str(), F_OK), 0) << what;
                        continue;
                    }
                    ASSERT_EQ(r.status, 0) << what << r.err;
                    EXPECT_TRUE(ts::read_pcm_file(dir + "/cut.raw") == want) << what;
                    // Removed after each cut, or the check above that a refused run writes nothing
                    // would find this file.
                    remove((dir + "/cut.raw").c_str());
                }
            }
            // From a pipe: no seek, the same cut.
            const Outcome p = sh("decode -q --raw - --start 0.3 --duration 0.2" + std::string(g),
                                 "cat " + q(in) + " | ", "> " + q(dir + "/pipe.raw"));
            ASSERT_EQ(p.status, 0) << p.err;
            const size_t from = size_t(0.3 * f.rate + 0.5) * size_t(f.channels);
            const size_t n = size_t(0.2 * f.rate + 0.5) * size_t(f.channels);
            EXPECT_TRUE(ts::read_pcm_file(dir + "/pipe.raw") ==
                        std::vector<int16_t>(full.begin() + long(from),
                                             full.begin() + long(std::min(full.size(), from + n))))
                << f.file << g;
        }
    }
    // The summary tells the duration written.
    const Outcome r = sh("decode " + q(ts::data_path("cli/seek_l3.mp3")) +
                         " --start 0.5 --duration 0:00.25 -o " + q(dir + "/o.wav"));
    // (The frames decoded before the start count; those whose main data
    // lay before the seek point are no damage.)
    EXPECT_NE(r.err.find(" -> " + dir + "/o.wav: 0:00.250 (32000 Hz, 2 channels), "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" frames, 0 damaged\n"), std::string::npos) << r.err;
    // Usage errors, with status 2 and the hint at the help. In the form with a colon the seconds
    // must stay below 60, so 1:75 is refused and not read as 2:15.
    const struct {
        std::string args, message;
    } bad[] = {{"--start -1", "--start takes a time (seconds, or m:ss.fff), not '-1'"},
               {"--start 1:75", "--start takes a time (seconds, or m:ss.fff), not '1:75'"},
               {"--duration x", "--duration takes a time (seconds, or m:ss.fff), not 'x'"},
               {"--duration 1.2.3", "--duration takes a time (seconds, or m:ss.fff), not '1.2.3'"},
               {"--channel both", "--channel takes left or right, not 'both'"},
               {"--mono --channel left", "--mono and --channel exclude each other"}};
    for (const auto &c : bad) {
        const Outcome u = sh("decode " + q(ts::data_path("cli/seek_l3.mp3")) + " " + c.args);
        EXPECT_EQ(u.status, 2) << c.args;
        EXPECT_EQ(u.err, "mp3d: " + c.message + " (try 'mp3d --help')\n") << c.args;
    }
}

// --mono mixes down, --channel picks one; a mono stream stays itself.
TEST_F(Cli, MonoAndChannel) {
    const std::string in = ts::data_path("cli/cbr128_stereo44.mp3");
    ASSERT_EQ(sh("decode -q --raw " + q(in) + " -o " + q(dir + "/s.raw")).status, 0);
    const std::vector<int16_t> s = ts::read_pcm_file(dir + "/s.raw");
    for (const char *opt : {"--mono", "--channel left", "--channel right"}) {
        ASSERT_EQ(sh("decode -q --raw " + q(in) + " " + opt + " -o " + q(dir + "/m.raw")).status,
                  0);
        const std::vector<int16_t> m = ts::read_pcm_file(dir + "/m.raw");
        ASSERT_EQ(m.size() * 2, s.size()) << opt;
        for (size_t i = 0; i < m.size(); ++i) {
            const int l = s[2 * i], r = s[2 * i + 1];
            // The option's text tells the case: character 2 is m only in --mono, and character 10
            // is the first letter of left or right. The mix is the sum halved by a shift, which
            // rounds down: -3 and 0 give -2, where a division would give -1. The sum is formed in
            // int, so two loud samples cannot overflow.
            const int want = opt[2] == 'm' ? (l + r) >> 1 : opt[10] == 'l' ? l : r;
            ASSERT_EQ(m[i], want) << opt << " " << i;
        }
    }
    const Outcome w = sh("decode " + q(in) + " --mono -o " + q(dir + "/m.wav"));
    EXPECT_NE(w.err.find("(44100 Hz, 1 channel), "), std::string::npos) << w.err;
    const std::string mono = ts::data_path("cli/vbr_mono22.mp3");
    ASSERT_EQ(sh("decode -q --raw " + q(mono) + " -o " + q(dir + "/a.raw")).status, 0);
    ASSERT_EQ(sh("decode -q --raw " + q(mono) + " --channel right -o " + q(dir + "/b.raw")).status,
              0);
    // A mono stream has no right channel, yet asking for it is no error: its only channel is
    // written as it is.
    EXPECT_TRUE(ts::read_file(dir + "/a.raw") == ts::read_file(dir + "/b.raw"));
}

// A sampling rate that changes mid-stream: the output stays at the first
// rate, what follows resampled, with one warning line; --no-convert stops
// at the change with status 1. The same for a channel count.
TEST_F(Cli, FormatChangesMidStream) {
    const std::string in = ts::data_path("joined/44k_48k.mp3");
    // A failed run: no file; what went to standard output is the part
    // before the change.
    Outcome r = sh("decode " + q(in) + " --no-convert -o " + q(dir + "/first.raw"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "mp3d: " + in +
                  ": at 0:00.400 the stream changes to 48000 Hz; stopped there (--no-convert)\n");
    // Although 0.4 s had been decoded, a file that ends at an error is not kept. Standard output
    // cannot be taken back, so the next run does deliver that part.
    EXPECT_EQ(listing(dir), std::set<std::string>{});
    r = sh("decode " + q(in) + " --no-convert -o - --raw", "",
           "< /dev/null > " + q(dir + "/first.raw"));
    EXPECT_EQ(r.status, 1);
    const std::vector<int16_t> first = ts::read_pcm_file(dir + "/first.raw");
    // 0.4 s at 44100 Hz are 17640 frames of two values, exactly the part before the change.
    ASSERT_EQ(first.size(), size_t(17640) * 2);
    r = sh("decode " + q(in) + " -o " + q(dir + "/all.raw"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "mp3d: " + in +
                         ": at 0:00.400 the stream changes to 48000 Hz; resampled to 44100 Hz\n" +
                         in + " -> " + dir +
                         "/all.raw: 0:00.800 (44100 Hz, 2 channels), 35 frames, 0 damaged\n");
    const std::vector<int16_t> all = ts::read_pcm_file(dir + "/all.raw");
    ASSERT_GT(all.size(), first.size());
    // The part before the change must pass through untouched, as if no conversion followed, so it
    // equals the output of the run that stopped there.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    // The resampled part too is the same on every run (no random dither).
    ASSERT_EQ(sh("decode -q " + q(in) + " -o " + q(dir + "/again.raw")).status, 0);
    EXPECT_TRUE(ts::read_pcm_file(dir + "/again.raw") == all);
    // The second file alone, at its own rate, resampled by sox: the same
    // signal.
    const Bytes joined = ts::read_file(in);
    size_t second = 0;
    // The search starts at 1000 to get past the first file's own Info frame. The word stands
    // behind 4 bytes of header and, in MPEG-1 stereo, 32 bytes of side information, so the frame
    // begins 36 bytes before it. The check below that this byte is 0xFF, as a sync word begins,
    // confirms the distance.
    for (size_t i = 1000; i + 4 < joined.size() && !second; ++i)
        if (memcmp(joined.data() + i, "Info", 4) == 0) second = i - 36;  // behind the side info
    ASSERT_GT(second, 0u);
    ASSERT_EQ(joined[second], 0xFF);
    const std::string b = file("b.mp3", Bytes(joined.begin() + long(second), joined.end()));
    ASSERT_EQ(sh("decode -q --raw " + q(b) + " -o " + q(dir + "/b.raw")).status, 0);
    const size_t tail = all.size() - first.size();
    const size_t b48 = ts::read_file(dir + "/b.raw").size() / 4;
    // Resampling changes the length by the ratio of the rates: 19200 frames at 48000 Hz become
    // 17640 at 44100. Two frames of tolerance leave room for how the ends are rounded.
    EXPECT_NEAR(double(tail / 2), double(b48) * 44100 / 48000, 2) << tail;
    if (ts::have_program("sox")) {
        // -D turns dither off, so the reference holds no random noise. Two resamplers do not agree
        // bit for bit, which is why the signals are compared by their noise ratio and with a small
        // shift allowed.
        ASSERT_EQ(ts::run("sox -D -t raw -r 48000 -c 2 -e signed-integer -b 16 -L " +
                          q(dir + "/b.raw") + " -t raw " + q(dir + "/b44.raw") + " rate -v 44100"),
                  0);
        const std::vector<int16_t> ref = ts::read_pcm_file(dir + "/b44.raw");
        const std::vector<int16_t> got(all.begin() + long(first.size()), all.end());
        const ts::Comparison c = ts::compare_aligned(got, ref, 2, 64);
        EXPECT_LE(std::abs(c.offset), 2) << c.offset;
        EXPECT_GT(c.snr_db, 40.0) << c.snr_db;
    }

    // Stereo then mono (no restart at the same rate: the first file's end
    // padding stays): the mono part in both channels; --mono: one channel
    // throughout; --no-convert stops there.
    const std::string sm = ts::data_path("joined/stereo_mono.mp3");
    r = sh("decode " + q(sm) + " -o " + q(dir + "/sm.raw"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n') + 1),
        "mp3d: " + sm +
            ": at 0:00.400 the stream changes to 1 channel; mono duplicated into 2 channels\n");
    const std::vector<int16_t> st = ts::read_pcm_file(dir + "/sm.raw");
    ASSERT_GT(st.size(), size_t(17640) * 2);
    // i counts frames, and 17640 is the first one behind the change, where each mono sample must
    // stand in both channels.
    for (size_t i = 17640; i < st.size() / 2; ++i) ASSERT_EQ(st[2 * i], st[2 * i + 1]) << i;
    r = sh("decode " + q(sm) + " --mono -o " + q(dir + "/smm.raw"));
    EXPECT_EQ(
        r.err.substr(0, r.err.find('\n') + 1),
        "mp3d: " + sm + ": at 0:00.400 the stream changes to 1 channel; written as 1 channel\n");
    // Mixed down, the stereo part has one value per frame and the mono part keeps its own, so the
    // file is half as long as the one with mono doubled.
    EXPECT_EQ(ts::read_pcm_file(dir + "/smm.raw").size() * 2, st.size());
    r = sh("decode " + q(sm) + " --no-convert -o - --raw", "",
           "< /dev/null > " + q(dir + "/smn.raw"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "mp3d: " + sm +
                  ": at 0:00.400 the stream changes to 1 channel; stopped there (--no-convert)\n");
    // The run stopped at the change, so only the stereo part is there, 17640 frames of two values,
    // and no sample of the mono part.
    EXPECT_EQ(ts::read_pcm_file(dir + "/smn.raw").size(), size_t(17640) * 2);
}

}  // namespace
