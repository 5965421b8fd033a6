#pragma once

namespace tandemreel {

/// What a key or a button asks of the run: of time (the player's), of the view, or of the run.
enum class Command {
    None,          // bound to nothing: while playing, the next pass comes at once, as ever
    Quit,          // ESC
    HoldOrGo,      // space, a click
    StepForward,   // '.', Right
    StepWhileHeld, // a right click: the next pair, while held
    StepBack,      // ',', Left
    PageForward,   // Page Down: a second's pairs on
    PageBack,      // Page Up: a second's pairs back
    ComparedLater,   // ']': the compared input a frame later against the reference
    ComparedEarlier, // '['
    Choose,        // '2' to '9': the input compared with the reference, by its number
    Fit,           // '0'
    Difference,    // 'd'
    GainDown,      // '-': the difference's gain halved
    GainUp,        // '+', '=': doubled
    DifferenceLuma,  // 'y': the luma alone, or every channel
    DifferenceHeat,  // 'h': the size of the difference as a heat map, or its sign
    Wipe,          // 'w'
    Labels,        // 'l'
    Save,          // 's'
    SaveFrames,    // 'S': each input's frame as decoded
    Swap,          // Tab
    Planes,        // 'p': each place shows its picture, or its Y, U or V plane in grey, in turn
    Timeline,      // 'g': the strip of the pairs' figures along the window's bottom, or none
    TimelineFigure,  // 'f': the strip's figure, PSNR or SSIM
    WorstPair,     // 'x': the row made that is worst by the strip's figure for the compared input
    WorstOfAll,    // 'X': the row made that is worst for any compared input
    NextWorse,     // 'n': the next worse after it, as the last of those asked
    TimelineSeek,  // a click in the strip, or a drag let go or resting: the pair there
    TimelineScrub, // a drag moving along the strip: the key frame there, at once
    FirstRow,      // Home: the inputs' first pair, held
    NewestRow,     // End: the inputs' last pair where their lengths are known, else the newest made
    Swallowed,     // a key the toolkit would act on by itself (scrolling, focus): nothing
};

/// What the window reports: a key's character (its low 8 bits), one of the keys below that have
/// none, or a mouse button.
enum Trigger : int {
    kKeyLeft = 0x100,
    kKeyRight,
    kKeyUp,
    kKeyDown,
    kKeyPageUp,
    kKeyPageDown,
    kKeyHome,
    kKeyEnd,
    kKeyTab,
    kClick = 0x200,  // the left button pressed and let go without moving
    kRightClick,
    kStripClick,  // the left button pressed in the strip, or let go there after a drag
    kStripDrag,   // the left button dragged along the strip
};

/// The command a trigger is bound to, from the one table of them.
Command commandFor(int trigger);

/// The input (from 0) a Choose trigger names.
inline int chosenBy(int trigger) { return trigger - '1'; }

}  // namespace tandemreel
