/*
 * Creates zero-filled worker jobs and wipes them before freeing, so a password does not linger in
 * released memory.
 */
#include "net/win/command_job.h"

#include <windows.h>

#include <new>

namespace vesmira {

CommandJob* NewCommandJob(uint32_t type) {
  CommandJob* job = new CommandJob();  // value-initialised: every field zero
  job->type = type;
  return job;
}

void DeleteCommandJob(CommandJob* job) {
  if (job == nullptr) return;
  SecureZeroMemory(job, sizeof *job);
  delete job;
}

}  // namespace vesmira
