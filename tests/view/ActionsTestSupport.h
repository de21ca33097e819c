#pragma once

#include "config/Language.h"
#include "duic/core/DesktopShell.h"
#include "platform/FileTime.h"
#include "platform/PathCodec.h"
#include "tests/support/TempDir.h"
#include "tests/view/model/ModelTestSupport.h"
#include "view/ShellActions.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

// Answers in place of the user and records what the actions showed.
class FakeShell : public duic::DesktopShell {
public:
    struct Message {
        std::u16string text;
        std::u16string detail;
    };
    std::vector<Message> questions;
    std::vector<Message> errors;
    std::deque<bool> answers;            // the next questions' answers; No when none is left
    std::function<void()> whileAsking;   // runs while a question is open
    std::function<void()> whileChoosing; // runs while the folder chooser is open
    std::optional<std::string> folder;   // the folder chooser's answer
    std::optional<std::string> saveAs;   // the save chooser's answer
    int folderChoosers = 0;
    std::vector<duic::SaveFileRequest> saveChoosers;
    std::vector<duic::ClipboardFileList> clipboard;

    bool Confirm(std::u16string_view text, std::u16string_view detail) override {
        questions.push_back({std::u16string(text), std::u16string(detail)});
        if (whileAsking) whileAsking();
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void ShowError(std::u16string_view text, std::u16string_view detail) override {
        errors.push_back({std::u16string(text), std::u16string(detail)});
    }
    std::optional<std::string> ChooseFolder(std::u16string_view) override {
        ++folderChoosers;
        if (whileChoosing) whileChoosing();
        return folder;
    }
    std::optional<std::string> ChooseSaveFile(const duic::SaveFileRequest& request) override {
        saveChoosers.push_back(request);
        return saveAs;
    }
    void SetClipboardFiles(const duic::ClipboardFileList& files) override { clipboard.push_back(files); }
    std::string StartupId() override { return "_TIME42"; }
    GAppLaunchContext* CreateLaunchContext() override { return nullptr; }

    bool Showed(const char* key) const {
        for (const Message& m : errors)
            if (m.text == Tr(key)) return true;
        return false;
    }
};

// Real files listed by a model over a fake engine, with the actions on top.
class ActionsFixture : public ::testing::Test {
protected:
    testing_support::TempDir dir{"hopactions"};
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::unique_ptr<ResultModel> model;
    FakeShell shell;
    std::unique_ptr<ShellActions> actions;
    std::vector<std::string> launched; // URIs handed to the launcher

    void SetUp() override {
        static const bool loaded = LoadLanguageFile("en", HOP_SOURCE_LANGUAGES "/en.json");
        ASSERT_TRUE(loaded);
        SetLanguage("en");
    }

    // A listed record for what is on disk at the path now, as the library reads it.
    void List(const std::string& path) {
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        engine->records[0].push_back(Record(
            platform::PathToWide(path), st.st_ino, S_ISDIR(st.st_mode), S_ISDIR(st.st_mode) ? 0 : st.st_size,
            platform::FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)));
    }
    // A new list of this one file, focused, before a shell that was asked nothing yet.
    void ListAlone(const std::string& path) {
        engine->records[0].clear();
        List(path);
        model.reset();
        actions.reset();
        shell = FakeShell{};
        Load();
        Focus(path);
    }
    // A new list of this one file, focused, to be moved into the folder with Yes to "Replace it?".
    void ListToMove(const std::string& path, const std::string& folder) {
        ListAlone(path);
        shell.folder = folder;
        shell.answers = {true};
    }
    // Loads on this thread (no worker) and makes the actions. The model has no pool threads
    // either: tests fork children that move and mount (ForkAlone).
    void Load() {
        if (!model) model = std::make_unique<ResultModel>(engine, -1, FastOptions(1));
        LoadNow(*model);
        model->ApplyFilter();
        if (!actions) MakeActions();
    }
    void MakeActions() {
        actions = std::make_unique<ShellActions>(*model, shell);
        actions->launchUri = [this](const std::string& uri, GAppLaunchContext*, std::string&) {
            launched.push_back(uri);
            return true;
        };
    }
    int PositionOf(const std::string& path) {
        std::lock_guard lock(model->rowMutex());
        const auto visible = model->visible();
        for (size_t i = 0; i < visible.size(); ++i)
            if (model->GetFullPath(visible[i]) == platform::PathToWide(path)) return static_cast<int>(i);
        return -1;
    }
    void Focus(const std::string& path) {
        const int position = PositionOf(path);
        ASSERT_GE(position, 0) << path;
        model->SetSelectedRow(position);
    }
    bool Listed(const std::string& path) { return PositionOf(path) >= 0; }
    int32_t Results() {
        std::lock_guard lock(model->rowMutex());
        return model->resultCount();
    }
    int32_t Focused() {
        std::lock_guard lock(model->rowMutex());
        return model->focusedPosition();
    }
};

inline bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The inode at the path, 0 when nothing is there.
inline uint64_t InodeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// What a path holds, to tell later whether it is still the same item, untouched.
struct Snapshot {
    uint64_t inode = 0;
    mode_t type = 0;
    int64_t size = -1;
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    std::string content; // through a link

    static Snapshot Of(const std::string& path) {
        Snapshot s;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return s;
        s.inode = st.st_ino;
        s.type = st.st_mode & S_IFMT;
        s.size = st.st_size;
        s.seconds = st.st_mtim.tv_sec;
        s.nanoseconds = st.st_mtim.tv_nsec;
        s.content = testing_support::ReadFile(path);
        return s;
    }
    bool operator==(const Snapshot&) const = default;
};

inline void PrintTo(const Snapshot& s, std::ostream* os) {
    *os << "inode " << s.inode << ", type " << s.type << ", size " << s.size << ", time " << s.seconds << "."
        << s.nanoseconds << ", \"" << s.content << "\"";
}

// What may happen at the chosen file's path while a question is open. Each leaves another
// file there, or the chosen file's inode holding something else.
struct Swap {
    const char* what;
    void (*apply)(const std::string& path);
};
inline const Swap kSwaps[] = {
    {"another file renamed onto it",
     [](const std::string& path) {
         std::ofstream(path + ".new") << "intruder";
         ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
     }},
    {"a link swapped in",
     [](const std::string& path) {
         std::ofstream(path + ".elsewhere") << "intruder";
         ASSERT_EQ(unlink(path.c_str()), 0);
         ASSERT_EQ(symlink((path + ".elsewhere").c_str(), path.c_str()), 0);
     }},
    {"deleted and made again",
     [](const std::string& path) {
         ASSERT_EQ(unlink(path.c_str()), 0);
         std::ofstream(path) << "intruder";
     }},
    {"written again in place",
     [](const std::string& path) { std::ofstream(path, std::ios::trunc) << "intruder"; }},
    {"the same bytes with another time",
     [](const std::string& path) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
     }},
};

// Moves the focused file, set up by ListToMove, while the swap puts another item at the
// target during "Replace it?": that item and the file both stay, and the user hears that the
// target changed.
inline void ExpectASwappedTargetKept(const Swap& swap, FakeShell& shell, ShellActions& actions,
                                     const std::string& from, const std::string& there) {
    const std::string chosen = testing_support::ReadFile(from);
    Snapshot swapped;
    shell.whileAsking = [&] {
        swap.apply(there);
        swapped = Snapshot::Of(there);
    };
    actions.MoveSelectedTo();
    EXPECT_TRUE(shell.Showed("act_move_target_changed"));
    EXPECT_EQ(testing_support::ReadFile(from), chosen);
    EXPECT_EQ(Snapshot::Of(there), swapped) << "what took the target's place stays";
}
