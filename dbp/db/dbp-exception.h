#pragma once
// The exception of the database layer: thrown when a database is closed or
// incomplete; the application treats it as a closed database and goes on.

#include <exception>

struct dbp_exception : public std::exception {
    enum Code { NoRootTopic = 1, NoProjectManager = 3 };

    explicit dbp_exception(int c) : code(c) {}
    const char* what() const noexcept override { return "dbp_exception"; }

    int code;
};
