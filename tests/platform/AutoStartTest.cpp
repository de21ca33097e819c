#include "platform/AutoStart.h"
#include "platform/Executable.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDir.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::EnvGuard;
using testing_support::TempDir;

// Program names that a launcher would split, expand or misread if the Exec line were not
// quoted by the Desktop Entry rules.
const std::vector<std::string> kAwkwardPrograms = {
    "/opt/Hop Vane/hopvane",
    "/opt/100% sure/hop %f %%u",
    "/opt/$HOME/${PATH}/hop",
    "/opt/say \"hi\"/it's/hop",
    "/opt/back\\slash/\\\\two/hop\\",
    "/opt/`id`/$(id)/hop",
    "/opt/semi;colon|pipe&amp<>*?#~/hop",
    "/opt/tab\there/new\nline/hop",
    "/opt/中文 目录/hop",
};

// What a launcher does with the Exec value: key-file unescaping, the one field code "%%",
// then shell-like splitting.
std::vector<std::string> ParseExec(const std::string& entry, std::string* name = nullptr) {
    GKeyFile* file = g_key_file_new();
    std::vector<std::string> argv;
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        if (name) {
            gchar* n = g_key_file_get_string(file, "Desktop Entry", "Name", nullptr);
            *name = n ? n : "";
            g_free(n);
        }
        gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
        std::string line;
        for (const char* p = exec; p && *p; ++p) {
            line += *p;
            if (p[0] == '%' && p[1] == '%') ++p;
        }
        g_free(exec);
        gchar** parsed = nullptr;
        if (g_shell_parse_argv(line.c_str(), nullptr, &parsed, nullptr))
            for (gchar** a = parsed; *a; ++a) argv.emplace_back(*a);
        g_strfreev(parsed);
    }
    g_key_file_free(file);
    return argv;
}

TEST(AutoStart, TheExecLineParsesBackToTheExactProgram) {
    for (const std::string& program : kAwkwardPrograms) {
        SCOPED_TRACE(program);
        const std::string entry = platform::FormatAutostartEntry(program, " Hop\\vane\n");
        std::string name;
        // GLib looks for a program named with its "%%" (below): env starts that one.
        const bool throughEnv = program.find('%') != std::string::npos;
        const std::vector<std::string> expected =
            throughEnv ? std::vector<std::string>{"/usr/bin/env", program, "/autostart", "/task"}
                       : std::vector<std::string>{program, "/autostart", "/task"};
        EXPECT_EQ(ParseExec(entry, &name), expected);
        EXPECT_EQ(name, " Hop\\vane\n");
    }
    // A desktop entry is UTF-8: a path that is not cannot be written.
    EXPECT_EQ(platform::FormatAutostartEntry("/opt/\xFF/hop", "Hopvane"), "");
    EXPECT_EQ(platform::FormatAutostartEntry("", "Hopvane"), "");

    const std::string entry = platform::FormatAutostartEntry("/usr/bin/hopvane", "Hopvane");
    EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Hopvane\n"
                     "Exec=\"/usr/bin/hopvane\" /autostart /task\nIcon=zuvo-hopvane\nTerminal=false\n"
                     "NoDisplay=true\nX-GNOME-Autostart-enabled=true\n");
}

// The desktop's own launcher (GIO, as a session starts autostart entries) runs exactly the
// program of the entry, with the arguments, from a folder whose name holds the awkward
// characters at once, '%' among them: GIO looks for the program before it expands "%%".
TEST(AutoStart, TheDesktopLauncherStartsThatProgram) {
    TempDir tmp;
    const std::string folder = tmp.MakeDir("a b $HOME \"q\" it's `x` back\\slash 100% %f %%u");
    const std::string program = folder + "/prog;$(id)";
    const std::string out = tmp / "argv.txt";
    tmp.WriteFile("a b $HOME \"q\" it's `x` back\\slash 100% %f %%u/prog;$(id)",
                  "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$HOP_ARGV_OUT.part\"\n"
                  "mv \"$HOP_ARGV_OUT.part\" \"$HOP_ARGV_OUT\"\n");
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    const std::string entryFile =
        tmp.WriteFile("entry.desktop", platform::FormatAutostartEntry(program, "x"));

    EnvGuard env{{"HOP_ARGV_OUT", out.c_str()}};
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entryFile.c_str());
    ASSERT_TRUE(info);
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(info);
    for (int i = 0; i < 1000 && access(out.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(testing_support::ReadFile(out), program + "\n/autostart\n/task\n");
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

TEST(AutoStart, EnablingWritesOneEntryAndDisablingRemovesIt) {
    TempDir config;
    EnvGuard env{{"XDG_CONFIG_HOME", config.path().c_str()}, {"APPIMAGE", nullptr}};
    const std::string dir = config / "autostart";
    const std::string path = dir + "/zuvo-hopvane.desktop";
    EXPECT_EQ(platform::AutostartEntryPath(), path);

    EXPECT_TRUE(platform::SetAutostartEntry(false, "Hopvane")); // nothing to remove
    EXPECT_TRUE(platform::SetAutostartEntry(true, "Hopvane"));
    EXPECT_TRUE(platform::SetAutostartEntry(true, "Hopvane")); // replaced, not added
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"zuvo-hopvane.desktop"});
    EXPECT_EQ(ParseExec(testing_support::ReadFile(path)),
              (std::vector<std::string>{platform::ExecutablePath(), "/autostart", "/task"}));

    // An AppImage's mount goes away with the process: the entry names the image itself.
    const std::string image = config.WriteFile("Hop Vane.AppImage", "");
    env.Set("APPIMAGE", image.c_str());
    EXPECT_TRUE(platform::SetAutostartEntry(true, "Hopvane"));
    EXPECT_EQ(ParseExec(testing_support::ReadFile(path)).front(), image);
    for (const char* ignored : {"relative/Hop.AppImage", "/no/such/Hop.AppImage"}) {
        env.Set("APPIMAGE", ignored);
        EXPECT_EQ(platform::AutostartProgram(), platform::ExecutablePath());
    }

    EXPECT_TRUE(platform::SetAutostartEntry(false, "Hopvane"));
    EXPECT_TRUE(FilesIn(dir).empty());
    EXPECT_TRUE(platform::SetAutostartEntry(false, "Hopvane"));
}

TEST(AutoStart, AnEntryThatCannotBeWrittenOrRemovedReportsFailure) {
    TempDir config;
    EnvGuard env{{"XDG_CONFIG_HOME", config.path().c_str()}};
    const std::string dir = config / "autostart";
    if (geteuid() != 0) { // root writes into read-only folders
        config.MakeDir("autostart");
        ASSERT_TRUE(platform::SetAutostartEntry(true, "Hopvane"));
        ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
        EXPECT_FALSE(platform::SetAutostartEntry(true, "Hopvane"));
        EXPECT_FALSE(platform::SetAutostartEntry(false, "Hopvane")); // still there
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_TRUE(platform::SetAutostartEntry(false, "Hopvane"));
        testing_support::RemoveTree(dir);
    }
    // A file where the folder belongs, and a folder where the entry belongs.
    config.WriteFile("autostart", "");
    EXPECT_FALSE(platform::SetAutostartEntry(true, "Hopvane"));
    ASSERT_EQ(unlink(dir.c_str()), 0);
    config.WriteFile("autostart/zuvo-hopvane.desktop/keep", "");
    EXPECT_FALSE(platform::SetAutostartEntry(false, "Hopvane"));
    EXPECT_FALSE(platform::SetAutostartEntry(true, "Hopvane"));
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"zuvo-hopvane.desktop"}); // no temporary left

    // No config folder at all.
    env.Set("XDG_CONFIG_HOME", nullptr);
    env.Set("HOME", nullptr);
    env.Set("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(platform::AutostartEntryPath(), "");
    EXPECT_FALSE(platform::SetAutostartEntry(true, "Hopvane"));
    EXPECT_FALSE(platform::SetAutostartEntry(false, "Hopvane"));
}

} // namespace
