#pragma once

namespace vrix::pad
{
class Engine
{
};
} // namespace vrix::pad
