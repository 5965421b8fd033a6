/*
 * Turns a window trigger into a command by searching one constant table. Several triggers may
 * share a command: '+' and '=' both give GainUp, and '2' to '9' all give Choose, so the trigger
 * itself must be kept for chosenBy() to tell which input was meant.
 */
#include "compose/display/commands.h"

namespace tandemreel {

namespace {

// The trigger is either a character or a Trigger value; those start at 0x100, above any 8-bit
// character, so the two cannot collide.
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
    {']', Command::ComparedLater},
    {'[', Command::ComparedEarlier},
    {'2', Command::Choose},
    {'3', Command::Choose},
    {'4', Command::Choose},
    {'5', Command::Choose},
    {'6', Command::Choose},
    {'7', Command::Choose},
    {'8', Command::Choose},
    {'9', Command::Choose},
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
    {'p', Command::Planes},
    {'g', Command::Timeline},
    {'f', Command::TimelineFigure},
    {'x', Command::WorstPair},
    {'X', Command::WorstOfAll},
    {'n', Command::NextWorse},
    {kStripClick, Command::TimelineSeek},
    {kStripDrag, Command::TimelineScrub},
    {kKeyUp, Command::Swallowed},
    {kKeyDown, Command::Swallowed},
    {kKeyHome, Command::FirstRow},
    {kKeyEnd, Command::NewestRow},
};

}  // namespace

// The first match wins, so an entry repeating a trigger would have no effect. Case counts: 's'
// saves, 'S' gives SaveFrames.
Command commandFor(int trigger) {
    for (const Binding& binding : kBindings) {
        if (binding.trigger == trigger) {
            return binding.command;
        }
    }
    return Command::None;
}

}  // namespace tandemreel
