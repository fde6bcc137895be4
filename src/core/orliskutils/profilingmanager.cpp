#include "orliskutils/profilingmanager.h"

#include "orliskutils/logstatement.h"

namespace orlisk {

namespace {
LogChannel g_channel(L"profiling");

ProfilingManager* g_instance = nullptr;
}  // namespace

ProfilingManager::Node::Node(Node* parent, std::wstring name)
    : parent_(parent), name_(std::move(name)), entered_(std::chrono::steady_clock::now()) {}

void ProfilingManager::Node::Report(const std::wstring& indent) const {
    long long children = 0;
    for (const auto& child : children_) children += child->totalMs_;
    ORLISK_LOG(g_channel, sev::trace)
        << (totalMs_ > children ? L"*" : L" ") << indent << name_ << L" " << calls_ << L" Call(s), "
        << (totalMs_ - children) << L" ms";
    for (const auto& child : children_) child->Report(indent + L"  ");
}

ProfilingManager::ProfilingManager() : root_(nullptr, L""), current_(&root_) {}

ProfilingManager::~ProfilingManager() {
    for (const auto& child : root_.children_) {
        child->Report(L"");
        ORLISK_LOG(g_channel, sev::trace) << L"";
    }
    if (g_instance == this) g_instance = nullptr;
}

ProfilingManager::Node& ProfilingManager::Child(const std::wstring& name) {
    for (auto& child : current_->children_) {
        if (child->name_ == name) return *child;
    }
    current_->children_.push_back(std::make_unique<Node>(current_, name));
    return *current_->children_.back();
}

void ProfilingManager::Enter(const std::wstring& name) {
    Node& node = Child(name);
    ++node.calls_;
    node.entered_ = std::chrono::steady_clock::now();
    current_ = &node;
}

void ProfilingManager::Leave() {
    if (current_ == &root_) return;
    current_->totalMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - current_->entered_)
                              .count();
    current_ = current_->parent_;
}

void ProfilingManager::Record(const std::wstring& name, long long durationMs) {
    Node& node = Child(name);
    ++node.calls_;
    node.totalMs_ += durationMs;
}

ProfilingManager* GetProfilingManager() {
    if (!g_instance) g_instance = new ProfilingManager();
    return g_instance;
}

}  // namespace orlisk
