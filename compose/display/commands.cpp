#include "compose/display/commands.h"

namespace tandemreel {

namespace {

struct Binding {
    int trigger;
    Command command;
};

// Every key and button the window acts on.
constexpr Binding kBindings[] = {
    {27, Command::Quit},
    {' ', Command::HoldOrGo},
    {kClick, Command::HoldOrGo},
    {'.', Command::StepForward},
    {kKeyRight, Command::StepForward},
    {kRightClick, Command::StepWhileHeld},
    {',', Command::StepBack},
    {kKeyLeft, Command::StepBack},
    {kKeyPageDown, Command::PageForward},
    {kKeyPageUp, Command::PageBack},
    {']', Command::SecondLater},
    {'[', Command::SecondEarlier},
    {'0', Command::Fit},
    {'d', Command::Difference},
    {'-', Command::GainDown},
    {'+', Command::GainUp},
    {'=', Command::GainUp},
    {'y', Command::DifferenceLuma},
    {'h', Command::DifferenceHeat},
    {'w', Command::Wipe},
    {'l', Command::Labels},
    {'s', Command::Save},
    {'S', Command::SaveFrames},
    {kKeyTab, Command::Swap},
    {'g', Command::Timeline},
    {'f', Command::TimelineFigure},
    {'x', Command::WorstPair},
    {'n', Command::NextWorse},
    {kStripClick, Command::TimelineSeek},
    {kKeyUp, Command::Swallowed},
    {kKeyDown, Command::Swallowed},
    {kKeyHome, Command::Swallowed},
    {kKeyEnd, Command::Swallowed},
};

}  // namespace

Command commandFor(int trigger) {
    for (const Binding& binding : kBindings) {
        if (binding.trigger == trigger) {
            return binding.command;
        }
    }
    return Command::None;
}

}  // namespace tandemreel
