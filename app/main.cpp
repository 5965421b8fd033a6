/*
 * Takes one state through preparation, processing and teardown, then reads its exit status.
 */
#include "app/run.h"

int main(int argc, char** argv) {
    tandemreel::prepareProcess();
    tandemreel::RunState state;
    tandemreel::processStreams(argc, argv, state);
    tandemreel::teardown(state);
    return tandemreel::exitStatus(state);
}
