/*
 * Copies the arguments for run, which does not return.
 */
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "src/app/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  kova::app::run(args);
}
