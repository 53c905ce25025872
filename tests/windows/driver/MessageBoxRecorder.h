// Notes every message box that code on this thread opens, with what the user would see of it,
// and presses its OK button, so that no test run ever waits for a person.
#pragma once

#include <string>
#include <vector>

struct RecordedBox {
    std::string caption;
    std::string text;
    unsigned style = 0; // the MB_ button and icon flags, as read back from the box on screen
    bool owned = false; // whether the box had an owner window
};

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    bool installed() const { return hook_ != nullptr; }
    const std::vector<RecordedBox>& boxes() const { return boxes_; }

private:
    void* hook_ = nullptr;
    std::vector<RecordedBox> boxes_;
    friend struct MessageBoxHook;
};
