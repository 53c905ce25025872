// A gtest fixture over a private X server, for the tests that drive real windows.
#pragma once

#include "XServer.h"

#include <memory>

// A test with its own X server, DISPLAY pointing at it (plug-ins and hosts open their own
// connections there), a connection of the test's, and a mouse worked through XTest as a
// person's. Skips, with the reason, where there is no server or no XTest.
class XDisplayTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Where a derived SetUp should stop.
    bool unusable() const { return IsSkipped() || HasFatalFailure(); }

    // The pointer to the screen position, and the primary button.
    void mouseTo(int x, int y);
    void button(bool down);

    std::unique_ptr<XServer> server;
    Display* display = nullptr;
};
