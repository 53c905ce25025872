// The plug-ins of a render in series, one instance each, with the buffers between them. Each
// plug-in hears its neighbour's outputs as it would hear a file with that many channels.
#pragma once

#include "AudioFiles.h"
#include "HostedPlugin.h"
#include "Render.h"

#include <memory>
#include <string>
#include <vector>

// How the channels of a signal reach a plug-in's inputs: mono feeds every input, a mono
// plug-in hears the channels mixed, inputs without a channel get silence.
class InputRouting {
public:
    InputRouting(int fromChannels, int pluginInputs) : from_(fromChannels), inputs_(pluginInputs) {}
    std::string note() const; // empty when every channel meets an input
    // Frames [0, n) of to from frames [0, n) of from.
    void route(const Channels& from, Channels& to, std::size_t n) const;

private:
    int from_, inputs_;
};

class Chain {
public:
    // Creates and sets up every plug-in for the rate, fed a signal of sourceChannels.
    Chain(const RenderOptions& options, int sampleRate, int sourceChannels);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    int outputs() const { return static_cast<int>(links_.back().out.size()); }
    // What the user should know of how channels meet, one text per plug-in that needs one.
    std::vector<std::string> notes() const;
    const std::vector<PluginPtr>& plugins() const { return plugins_; }

    // Resumes every plug-in, as a host does before audio runs; close() suspends them.
    void resume();
    // Frames [0, n) of in (n at most the block size) through every plug-in in turn; the result
    // is the first n frames of the returned channels.
    const Channels& process(const Channels& in, std::size_t n);
    void close(); // suspends what was resumed, then closes every plug-in, last one first

private:
    struct Link {
        InputRouting routing;
        Channels in, out;
        std::vector<float*> inPtr, outPtr;
        std::string crashText;
    };
    std::vector<PluginPtr> plugins_;
    std::vector<Link> links_;
    bool resumed_ = false;
};
