/*
 * Runs audio through a row of plug-ins, each with input and output buffers of its own. Setting up
 * the chain fixes the routing: a plug-in's output count becomes the channel count the next one is
 * fed from. For each block, the channels are routed into a plug-in's inputs, it runs, and its
 * output buffer feeds the next. A block must not be longer than the size the buffers were made
 * with.
 */
#include "Chain.h"

#include <algorithm>

// The order of the tests counts: several channels into one input are mixed, not left out, so that
// case precedes from_ > inputs_. With 4 channels into 2 inputs, the text names channels 3 to 4. An
// empty string means there is nothing to tell, as when mono feeds every input.
std::string InputRouting::note() const {
    if (inputs_ == 0) return "the plug-in takes no input; the input sets only the length";
    if (from_ > 1 && inputs_ == 1) return "the plug-in is mono; it hears the channels mixed";
    if (from_ > inputs_)
        return "the plug-in takes " + std::to_string(inputs_) + " inputs; channels " +
               std::to_string(inputs_ + 1) + " to " + std::to_string(from_) +
               " of the input are left out";
    if (from_ > 1 && from_ < inputs_)
        return "the plug-in takes " + std::to_string(inputs_) + " inputs; inputs " +
               std::to_string(from_ + 1) + " to " + std::to_string(inputs_) + " get silence";
    return {};
}

void InputRouting::route(const Channels& from, Channels& to, std::size_t n) const {
    for (std::size_t c = 0; c < to.size() && static_cast<int>(c) < inputs_; ++c) {
        float* dst = to[c].data();
        if (from_ == 1) {
            std::copy_n(from[0].begin(), n, dst); // mono feeds every input
        } else if (inputs_ == 1) {
            // The mean rather than the sum keeps the mix no louder than its loudest channel: 0.6
            // and 0.2 give 0.4.
            const float scale = 1.0f / static_cast<float>(from_);
            for (std::size_t i = 0; i < n; ++i) {
                float sum = 0.0f;
                for (const auto& ch : from)
                    sum += ch[i];
                dst[i] = sum * scale;
            }
        } else if (c < from.size()) {
            std::copy_n(from[c].begin(), n, dst);
        } else {
            std::fill_n(dst, n, 0.0f);
        }
    }
}

Chain::Chain(const RenderOptions& options, int sampleRate, int sourceChannels) {
    if (options.plugins.empty()) throw RenderError("no plug-in given");
    const auto block = static_cast<std::size_t>(std::max(options.blockSize, 1));
    int channels = sourceChannels;
    for (const PluginOptions& p : options.plugins) {
        plugins_.push_back(openPlugin(p, options.blockSize, sampleRate));
        const HostedPlugin& plugin = *plugins_.back();
        plugin.checkRenderable();
        if (plugin.outputs() < 1) throw RenderError(plugin.path() + ": the plug-in has no outputs");
        // Plug-ins without inputs still get a valid, silent buffer: some read it regardless.
        Link link{InputRouting(channels, plugin.inputs()),
                  Channels(static_cast<std::size_t>(std::max(plugin.inputs(), 1)),
                           std::vector<float>(block)),
                  Channels(static_cast<std::size_t>(plugin.outputs()), std::vector<float>(block)),
                  {},
                  {},
                  plugin.path() + ": the plug-in crashed while processing"};
        // These point into the inner vectors' storage, which stays put when the link is moved into
        // links_; growing a buffer later could leave them dangling.
        for (auto& b : link.in)
            link.inPtr.push_back(b.data());
        for (auto& b : link.out)
            link.outPtr.push_back(b.data());
        links_.push_back(std::move(link));
        channels = plugin.outputs();
    }
}

Chain::~Chain() {
    close();
}

std::vector<std::string> Chain::notes() const {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        const std::string note = links_[i].routing.note();
        if (note.empty()) continue;
        // A chain says which of its plug-ins the note is about.
        notes.push_back(links_.size() > 1 ? plugins_[i]->path() + ": " + note : note);
    }
    return notes;
}

void Chain::resume() {
    for (const auto& p : plugins_) {
        setCrashContext(p->path() + ": the plug-in crashed while being resumed");
        p->resume();
    }
    resumed_ = true;
}

const Channels& Chain::process(const Channels& in, std::size_t n) {
    const Channels* from = &in;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& link = links_[i];
        setCrashContext(link.crashText);
        link.routing.route(*from, link.in, n);
        plugins_[i]->process(link.inPtr.data(), link.outPtr.data(), static_cast<int>(n));
        from = &link.out;
    }
    // The last plug-in's output buffer, which the next call overwrites.
    return *from;
}

void Chain::close() {
    if (resumed_) {
        for (const auto& p : plugins_) {
            setCrashContext(p->path() + ": the plug-in crashed while being suspended");
            p->suspend();
        }
        resumed_ = false;
    }
    // Last opened, first gone; clear() promises no such order. A second close(), as from the
    // destructor, finds resumed_ false and the list empty and does nothing.
    while (!plugins_.empty())
        plugins_.pop_back();
}
