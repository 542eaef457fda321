#pragma once
// The output folder: the current folder, into which a run's outputs go
// together, and only once every one of them is complete.
//
//   claimOutputFolder()          first, before any input is read: the folder
//                                must take files; the run takes the folder's
//                                lock, so that a second run into it stops at
//                                once; the temporary files of a run that was
//                                killed are removed
//   temporaryOutputName(name)    every output file is written under such a
//                                name in the folder, created afresh, never
//                                through a link or into a file that is there
//   placeOutputFiles(names)      an output's files are complete
//   removeStaleOutput(name, why) a file of an earlier run that this run does
//                                not write goes, saying why
//   completeOutputs()            after the last writer: the earlier run's
//                                outputs are removed, then the new files are
//                                renamed into place; a link planted under an
//                                output name is replaced, never followed
//   abandonOutputs()             the one way a failed run leaves the folder:
//                                its temporary files and every output file,
//                                its own and an earlier run's, are removed,
//                                so that nothing there passes for its output
//
// The run that claimed the folder keeps its files under temporary names up
// to completeOutputs, so that a run killed on the way leaves the earlier
// run's outputs as they were, untouched, beside temporary files that the
// next run removes. Writers used without a claim (tests, tools) place each
// output in the same way as soon as it is complete.

#include <string>
#include <vector>

// Why the current folder cannot take this run's outputs, found by creating
// and removing a probe file there whose name no user file has (an existing
// file of that name is never touched); empty when it can. The text names
// the folder and the reason.
std::string outputFolderProblem();

// Claims the current folder for this run; empty when the run has it, else
// why not (the folder takes no files, or another run holds it), naming the
// folder. Says how many temporary files of a killed run it removed.
std::string claimOutputFolder();

// The name under which the output file (or base name) `name` is written.
std::string temporaryOutputName(const std::string& name);
// The output file that a temporary name stands for, for messages; the name
// itself when it is no temporary name.
std::string outputNameOf(const std::string& name);
// Creates the temporary file `temporaryName` for reading and writing: a file
// or link already under that name is removed first, and the new file is
// made with O_EXCL, so nothing else is ever opened. A descriptor, or -1
// with errno set.
int createTemporaryOutput(const std::string& temporaryName);

// The files of one output (final names; the files that were written are
// under their temporary names) are complete: each written file replaces the
// file of its name, and an earlier run's file of a name that was not
// written (a .cpg, say) goes. Outside a claimed run this happens at once;
// empty, or why it failed, the output's files then being gone.
std::string placeOutputFiles(const std::vector<std::string>& names);
// The output failed: its temporary files go, and outside a claimed run the
// files of its names as well.
void discardOutputFiles(const std::vector<std::string>& names);

// Removes a file of an earlier run that this run does not write, so that it
// cannot pass for this run's output, and says so on the console:
// "<why>: <file> of an earlier run removed." (in a claimed run when the
// outputs are complete). Nothing happens when there is no such file. False
// when it is there and cannot be removed; that has then been reported.
bool removeStaleOutput(const std::string& fileName, const std::string& why);
// The same for base.shp, base.shx, base.dbf and base.cpg.
bool removeStaleShapefile(const std::string& base, const std::string& why);

// Puts the outputs of a claimed run into place and gives the folder up.
// False when that failed: it has been reported and the folder abandoned.
// Does nothing outside a claimed run.
bool completeOutputs();

// Leaves the folder of a claimed run that did not complete without any
// output file, and gives it up. Does nothing outside a claimed run.
void abandonOutputs();
