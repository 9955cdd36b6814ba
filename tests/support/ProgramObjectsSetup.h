#pragma once

#include <memory>

class TestEnvironment;

// What a test of the program's long-lived objects with their real engine needs
// around them, the way the program has it when it runs.
class ProgramObjectsSetup
{
public:
    // Once per test program: the engine is found below the program's folder, the
    // current one while the program runs, and answers its test controls; the
    // window draws without a graphics device. False when the folder is not there.
    static bool prepareProcess();
    // For each test: home folders of its own, with the desktop's download folder
    // and the data folder made (in the program, the first line of its log makes
    // it), and an automatic update check that goes nowhere. Null when a folder
    // could not be made.
    static std::unique_ptr<TestEnvironment> environment();
};
