// Test doubles for the workspace's questions, shared by the app and window tests.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "app/Workspace.h"

namespace corva::test {

// Every question cancelled and every file dialog closed without a name. The doubles derive from it
// and override what they script.
struct TCancelQuestions : IQuestions {
    TAnswer SaveQuestion() override { return TAnswer::Cancel; }
    bool Confirm(const std::string&, const std::string&) override { return false; }
    std::string OpenShowFile() override { return {}; }
    std::string SaveShowFile(const std::string&) override { return {}; }
    std::string OpenFramelistFile() override { return {}; }
    std::string SaveFramelistFile(const std::string&) override { return {}; }
    bool AskFramerate(int32_t&) override { return false; }
    bool EditShowInfo(std::u32string&) override { return false; }
    TAnswer ChangedFramelists(const std::vector<std::string>&) override { return TAnswer::Cancel; }
    void Inform(const std::string&, const std::string&) override {}
};

// OK/Cancel answers and file names from a script, in order, and what was asked or told in Asked. A
// file dialog with no name left is cancelled; a question with no answer left fails the test.
struct TScriptedQuestions : TCancelQuestions {
    std::deque<bool> Confirms;
    std::deque<std::string> Files;
    std::vector<std::string> Asked;

    std::string NextFile() {
        if (Files.empty()) return {};
        std::string f = Files.front();
        Files.pop_front();
        return f;
    }
    bool Confirm(const std::string& text, const std::string&) override {
        Asked.push_back(text);
        if (Confirms.empty()) {
            ADD_FAILURE() << "unexpected question " << text;
            return false;
        }
        const bool ok = Confirms.front();
        Confirms.pop_front();
        return ok;
    }
    std::string OpenShowFile() override { return NextFile(); }
    std::string SaveShowFile(const std::string&) override { return NextFile(); }
    std::string OpenFramelistFile() override { return NextFile(); }
    std::string SaveFramelistFile(const std::string&) override { return NextFile(); }
    void Inform(const std::string& text, const std::string&) override { Asked.push_back(text); }
};

} // namespace corva::test
