/*
 * scoped_environment.h
 *    An environment variable set, or unset, for the life of an object, and put back as it
 *    was afterwards.
 */
#ifndef SCOPED_ENVIRONMENT_H
#define SCOPED_ENVIRONMENT_H

#include <cstdlib>
#include <string>

/* Sets name to value (null: unsets it) until the object goes. */
class ScopedEnvironment
{
  public:
    ScopedEnvironment(const char *name, const char *value) : name_(name)
    {
        const char *old = getenv(name);
        had_value_ = old != nullptr;
        if (had_value_)
            old_value_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (had_value_)
            setenv(name_.c_str(), old_value_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

  private:
    std::string name_;
    std::string old_value_;
    bool had_value_ = false;
};

#endif /* SCOPED_ENVIRONMENT_H */
