/*
 * Sends each posted event to the current listener, or keeps it for Take when none is set. Every
 * member takes the sink's one mutex, so swapping a listener and posting an event never interleave.
 */
#include "vnservice/CEventSink.h"

std::uint32_t CEventSink::Post(const std::string& source, std::uint32_t code, std::uint64_t value)
{
    return Post(CEvent{source, code, value});
}

std::uint32_t CEventSink::Post(const std::string& source, std::uint32_t code, WStringView text)
{
    return Post(CEvent{source, code, WString(text)});
}

std::uint32_t CEventSink::Post(CEvent event)
{
    // The listener runs with this mutex held, so it must not post to or otherwise call this sink.
    std::lock_guard lock(Mutex);
    if (OnEvent)
        OnEvent(event);
    // Kept only while nobody listens, so a long scan does not pile up progress events.
    else
        Posted.push_back(std::move(event));
    return 0;
}

CEventSink::Listener CEventSink::SetListener(Listener listener)
{
    std::lock_guard lock(Mutex);
    return std::exchange(OnEvent, std::move(listener));
}

std::vector<CEvent> CEventSink::Take()
{
    std::lock_guard lock(Mutex);
    return std::exchange(Posted, {});
}

CEventSink::CScopedListener::CScopedListener(CEventSink& sink, Handler handler) : Sink(sink)
{
    std::lock_guard lock(Sink.Mutex);
    Replaced = std::exchange(Sink.OnEvent, [this, handler = std::move(handler)](const CEvent& event)
                             { handler(event, Replaced); });
}

CEventSink::CScopedListener::~CScopedListener()
{
    std::lock_guard lock(Sink.Mutex);
    // Puts back the listener replaced at construction, so scoped listeners nested on one sink must
    // go in the reverse order of their making.
    Sink.OnEvent = std::move(Replaced);
}
