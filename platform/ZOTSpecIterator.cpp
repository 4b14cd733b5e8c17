/*
 * Keeps the live iterator count in step with the construction and destruction of walk objects.
 */
#include "ZOTSpecIterator.h"

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTSpecIterator::ZOTSpecIterator() { ++g_state.live.iterators; }

ZOTSpecIterator::~ZOTSpecIterator() { --g_state.live.iterators; }
