// Shared by the editor tests: known output settings around each test, restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Settings.h"
#include "editor/EditorProg.h"
#include "tests/core/TestSupport.h"

namespace corva::test {

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Settings();
        TSettingsValues& s = Settings();
        s.maxdist = 100;
        s.maxrep = 4;
        s.cornerfactor = 8.0;
        s.startrep = 4;
        s.endrep = 4;
        s.blankmaxdist = 100;
        s.startblank = 0;
        s.endblank = 0;
        s.noreturn = false;
        s.breakupnative = false;
        s.backups = false;
        Errors().Clear();
    }
    void TearDown() override { Settings() = saved_; }

    // A frame of (status, x, y) points in green.
    static std::unique_ptr<TFrameObj> MakeFrame(std::initializer_list<std::tuple<int, float, float>> pts) {
        auto f = std::make_unique<TFrameObj>();
        for (auto [st, x, y] : pts)
            f->AddColorPoint(uint8_t(st), 0, x, y, 2048, 0, 255, 0);
        return f;
    }

private:
    TSettingsValues saved_;
};

} // namespace corva::test
