/*
 * Turns the raw arguments into a list, and RunProgram's result becomes the exit code.
 */
#include "app/program.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  return varenda::app::RunProgram(varenda::platform::CommandLineArguments(argc, argv));
}
