#pragma once

namespace vrix
{
class MidiMap
{
};
} // namespace vrix
