#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orlisk {

// A process-wide tree of timed calls that writes itself to the log (channel "profiling", trace)
// when destroyed, which the application does once after its main loop. Enter and Leave bracket a
// call; a node counts its calls and the time spent in it, its children included. GUI thread
// only.
class ProfilingManager {
public:
    class Node {
    public:
        Node(Node* parent, std::wstring name);

        // Logs this node's line and then its children's, each two blanks further in. A node that
        // spent time outside its children is marked "*" and shows that time.
        void Report(const std::wstring& indent) const;

        Node* Parent() const { return parent_; }
        const std::wstring& Name() const { return name_; }
        int Calls() const { return calls_; }
        long long TotalMs() const { return totalMs_; }
        const std::vector<std::unique_ptr<Node>>& Children() const { return children_; }

    private:
        friend class ProfilingManager;

        Node* parent_;
        std::wstring name_;
        std::chrono::steady_clock::time_point entered_;
        int calls_ = 0;
        long long totalMs_ = 0;
        std::vector<std::unique_ptr<Node>> children_;  // in the order first entered
    };

    ProfilingManager();
    // Reports every child of the root, each followed by an empty line, and clears the instance
    // GetProfilingManager hands out when it is that one.
    virtual ~ProfilingManager();
    ProfilingManager(const ProfilingManager&) = delete;
    ProfilingManager& operator=(const ProfilingManager&) = delete;

    // Enters the call `name` below the current one (the same name is the same node).
    void Enter(const std::wstring& name);
    // Leaves the current call, adding the time since its Enter; nothing at the root.
    void Leave();
    // Records a call of `durationMs` below the current one without entering it.
    void Record(const std::wstring& name, long long durationMs);

    const Node& Root() const { return root_; }

private:
    Node& Child(const std::wstring& name);

    Node root_;
    Node* current_;
};

// The process's profiling manager, made on first use; the caller that ends the run deletes it.
ProfilingManager* GetProfilingManager();

}  // namespace orlisk
