#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace testing_support {

// Stands in for a desktop's clipboard manager that is slow to answer. It owns the
// CLIPBOARD_MANAGER selection; a program that owns the clipboard and ends asks it to save the
// clipboard and waits for its answer (GTK waits up to 10 s). So a program held there is in
// the teardown after its message loop, until Refuse lets it go on.
class SlowClipboardManager {
public:
    SlowClipboardManager();
    ~SlowClipboardManager();
    SlowClipboardManager(const SlowClipboardManager&) = delete;
    SlowClipboardManager& operator=(const SlowClipboardManager&) = delete;

    // It holds the selection.
    bool owned() const;
    // The clipboard's text as its owner gives it now; empty without an owner or an answer.
    std::string ClipboardText();
    // Waits for a program's request to save the clipboard.
    bool WaitForRequest(std::chrono::milliseconds timeout);
    // Answers the request with a refusal: the program no longer waits.
    void Refuse();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace testing_support
