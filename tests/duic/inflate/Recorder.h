#pragma once

#include "duic/core/InflateContext.h"
#include "duic/core/Widget.h"
#include "duic/render/Resources.h"

#include <memory>
#include <string>
#include <vector>

namespace inflate_test {

// A widget that logs what the inflater does to it: "name=value" per attribute, "inflated"
// for OnInflated, and the font it was made with. It accepts every name but "refused".
class Recorder : public duic::Widget {
public:
    Recorder(std::vector<std::string>* eventLog, duic::Ref<duic::Font> made)
        : log(eventLog), font(std::move(made)) {}
    ~Recorder() override {
        if (log) log->push_back("destroyed " + name);
    }

    bool SetAttribute(std::string_view attrName, std::string_view value) override {
        Widget::SetAttribute(attrName, value);
        attributes.push_back(std::string(attrName) + "=" + std::string(value));
        if (attrName == "text") text = value;
        return attrName != "refused";
    }
    void OnInflated(const duic::InflateContext& context) override {
        inflated = true;
        baseDirAtInflate = context.baseDir;
    }

    std::vector<std::string>* log;
    duic::Ref<duic::Font> font;
    std::vector<std::string> attributes;
    std::string text;
    std::string baseDirAtInflate;
    bool inflated = false;
};

// Factories for "Panel", "Label" (a Recorder each) and "Fail" (yields nothing).
inline duic::WidgetFactoryMap RecorderFactories(std::vector<std::string>* log = nullptr) {
    duic::WidgetFactoryMap map;
    for (const char* tag : {"Panel", "Label", "VBox"})
        map[tag] = [log](duic::InflateContext& c) { return std::make_unique<Recorder>(log, c.font); };
    map["Fail"] = [](duic::InflateContext&) { return std::unique_ptr<duic::Widget>(); };
    return map;
}

inline Recorder* At(duic::Widget* w, std::initializer_list<size_t> path) {
    for (size_t i : path) w = w->children.at(i).get();
    return static_cast<Recorder*>(w);
}

} // namespace inflate_test
