/*
 * Paint tests build a HopvaneView over a fake engine, wait until its model has loaded and gone
 * idle, then paint it into a recording canvas and inspect what was drawn. The helpers read the
 * model's visible rows under its row mutex. They find text boxes by walking the recorded calls in
 * step with the recorded texts. Set rowCap before Make; SetUp switches the language to English
 * first.
 */
#pragma once

#include "duic/render/RenderDevice.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/Waits.h"
#include "tests/view/English.h"
#include "tests/view/model/FakeEngine.h"
#include "view/HopvaneView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Reaches the painters' private state.
struct HopvaneViewProbe {
    // Writes the flag directly, so the next Paint lays out with the pane hidden or shown.
    static void SetPreviewVisible(HopvaneView& view, bool visible) { view.m_previewVisible = visible; }
};

// A fake engine that says which volume it is reading.
class ScanningEngine : public FakeEngine {
public:
    using FakeEngine::FakeEngine;
    // Starts at -1 and is atomic, so a test can change it while another thread reads it through
    // currentSearchVolume.
    std::atomic<int> scanning{-1};
    int currentSearchVolume() const override { return scanning.load(); }
};

using testing_support::WaitUntil;

inline size_t ShownCount(const HopvaneView& view) {
    std::lock_guard lock(view.model().rowMutex());
    return view.model().visible().size();
}

inline std::vector<std::u16string> VisibleNames(const HopvaneView& view) {
    std::lock_guard lock(view.model().rowMutex());
    std::vector<std::u16string> names;
    for (uint32_t row : view.model().visible()) names.emplace_back(view.model().RowName(row));
    return names;
}

inline bool LoadedAndIdle(const HopvaneView& view) {
    // Both conditions are needed: mid-load the model can be not busy yet still hold the old
    // volume, or hold the new volume while still busy.
    return view.model().currentVolume() == view.selectedDrive() && !view.model().busy();
}

// The box of the first DrawText of the text ("l t r b"), or "" when it was not drawn.
inline std::string TextBox(const testing_support::RecordingCanvas& canvas, std::u16string_view text) {
    size_t k = 0;
    for (const std::string& call : canvas.calls) {
        if (call.rfind("Text ", 0) != 0) continue;
        // k advances only on Text calls, keeping it aligned with canvas.texts. For "Text 7 48 204
        // 232 244", find(' ', 5) stops after "7", so the result is "48 204 232 244".
        if (canvas.texts[k++] == text) return call.substr(call.find(' ', 5) + 1);
    }
    return {};
}

// Every box the text was drawn in.
inline std::vector<std::string> TextBoxes(const testing_support::RecordingCanvas& canvas,
                                          std::u16string_view text) {
    std::vector<std::string> boxes;
    size_t k = 0;
    for (const std::string& call : canvas.calls) {
        if (call.rfind("Text ", 0) != 0) continue;
        if (canvas.texts[k++] == text) boxes.push_back(call.substr(call.find(' ', 5) + 1));
    }
    return boxes;
}

inline std::string Box(const duic::RectF& r) {
    return testing_support::RecordingCanvas::Rect(r);
}

class PaintFixture : public ::testing::Test {
protected:
    void SetUp() override { UseEnglish(); }

    std::unique_ptr<HopvaneView> Make(std::shared_ptr<QhvEngine> engine, float width = 1200,
                                      float height = 770) {
        ResultModel::Options options;
        // One worker and a 1 ms merge window make results settle quickly; the cap comes from the
        // member, so a test must set it before calling Make.
        options.threads = 1;
        options.mergeWindow = std::chrono::milliseconds(1);
        options.rowCap = rowCap;
        auto view = std::make_unique<HopvaneView>(device.get(), MakeFont(device.get(), 0, false),
                                                  std::move(engine), std::u16string(), options);
        view->bounds = {0, 0, width, height};
        return view;
    }

    // Loads and waits until the worker is idle with the expected number of rows.
    std::unique_ptr<HopvaneView> MakeLoaded(std::shared_ptr<QhvEngine> engine, size_t rows,
                                            float width = 1200, float height = 770) {
        auto view = Make(std::move(engine), width, height);
        // A timed-out wait only records a failure; the view is still returned.
        EXPECT_TRUE(WaitUntil([&] { return LoadedAndIdle(*view) && ShownCount(*view) == rows; }));
        return view;
    }

    std::unique_ptr<testing_support::RecordingCanvas> Painted(HopvaneView& view) {
        auto canvas = std::make_unique<testing_support::RecordingCanvas>();
        view.Paint(*canvas);
        return canvas;
    }

    std::unique_ptr<duic::IRenderDevice> device = duic::CreateCairoRenderDevice();
    uint32_t rowCap = ResultModel::Options{}.rowCap; // of the views made next
};
