#include "Chain.h"

#include <algorithm>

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
        sessions_.push_back(std::make_unique<Session>(p, options.blockSize, sampleRate));
        const Session& s = *sessions_.back();
        const AEffect& e = s.effect();
        const bool replacing = (e.flags & effFlagsCanReplacing) != 0 && e.processReplacing;
        if (!replacing && !e.process)
            throw RenderError(s.path() + ": the plug-in has no audio entry point");
        if (e.numOutputs < 1) throw RenderError(s.path() + ": the plug-in has no outputs");
        // Plug-ins without inputs still get a valid, silent buffer: some read it regardless.
        Link link{
            InputRouting(channels, e.numInputs),
            replacing,
            Channels(static_cast<std::size_t>(std::max(e.numInputs, 1)), std::vector<float>(block)),
            Channels(static_cast<std::size_t>(e.numOutputs), std::vector<float>(block)),
            {},
            {},
            s.path() + ": the plug-in crashed while processing"};
        for (auto& b : link.in)
            link.inPtr.push_back(b.data());
        for (auto& b : link.out)
            link.outPtr.push_back(b.data());
        links_.push_back(std::move(link));
        channels = e.numOutputs;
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
        notes.push_back(links_.size() > 1 ? sessions_[i]->path() + ": " + note : note);
    }
    return notes;
}

void Chain::resume() {
    for (const auto& s : sessions_) {
        setCrashContext(s->path() + ": the plug-in crashed while being resumed");
        s->plugin().dispatch(effMainsChanged, 0, 1);
    }
    resumed_ = true;
}

const Channels& Chain::process(const Channels& in, std::size_t n) {
    const Channels* from = &in;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        Link& link = links_[i];
        const vsthost::Plugin& plugin = sessions_[i]->plugin();
        setCrashContext(link.crashText);
        link.routing.route(*from, link.in, n);
        if (link.replacing) {
            plugin.processReplacing(link.inPtr.data(), link.outPtr.data(), static_cast<int32_t>(n));
        } else {
            for (auto& b : link.out)
                std::fill(b.begin(), b.end(), 0.0f);
            plugin.process(link.inPtr.data(), link.outPtr.data(), static_cast<int32_t>(n));
        }
        from = &link.out;
    }
    return *from;
}

void Chain::close() {
    if (resumed_) {
        for (const auto& s : sessions_) {
            setCrashContext(s->path() + ": the plug-in crashed while being suspended");
            s->plugin().dispatch(effMainsChanged, 0, 0);
        }
        resumed_ = false;
    }
    while (!sessions_.empty())
        sessions_.pop_back();
}
