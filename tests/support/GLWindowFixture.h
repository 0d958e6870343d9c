// A fixture base for tests on the OpenGL device: the runner wired and reset,
// the game's and the runner's lines caught in one log, error dialogs off, an
// offscreen window of width x height and the device on it (never the
// recording device). TearDown closes them and puts back what it changed.
// A test's own SetUp calls GLWindowTest::SetUp first; its own TearDown
// frees what it made on the device, then calls GLWindowTest::TearDown.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "RunnerReset.h"
#include "core/Console.h"
#include "core/Error.h"
#include "graphics/GR_Device.h"
#include "graphics/GR_RenderState.h"
#include "graphics/GR_Transform.h"
#include "graphics/GR_Window.h"
#include "runtime/CommandLine.h"
#include "runtime/Wiring.h"

// Closes the device and the window a GL test opened and resets the window,
// transform, render-state and command-line state they touched.
inline void GLWindow_CloseForTest()
{
    GR_D3D_Shutdown();
    if (g_hMainWindow) GR_Window_Destroy(g_hMainWindow);
    GR_Window_ResetAll();
    GR_Transform_ResetAll();
    g_RenderStateCache.Reset();
    CommandLine_ResetAll();
}

template <int Width, int Height>
struct GLWindowTest : ::testing::Test {
    TErrStreamConsole log;
    tagIConsole* savedDebug = nullptr;
    tagIConsole* savedOutput = nullptr;

    void SetUp() override
    {
        TestSupport_ResetRunState();
        Runner_Connect();
        savedDebug = g_DebugConsole;
        savedOutput = g_OutputConsole;
        g_DebugConsole = g_OutputConsole = &log;
        g_ShowErrors = false;
        g_bWindowOffscreen = true;
        GR_Window_Create(Width, Height);
        ASSERT_NE(g_hMainWindow, nullptr);
        ASSERT_TRUE(GR_D3D_Init(g_hMainWindow, Width, Height, 0));
        ASSERT_EQ(Log().find("recording device"), std::string::npos);
    }
    void TearDown() override
    {
        GLWindow_CloseForTest();
        g_ShowErrors = true;
        g_DebugConsole = savedDebug;
        g_OutputConsole = savedOutput;
        TestSupport_ResetRunState();
    }
    std::string Log() const { return std::string(log.Text(), log.Length()); }
};
