// The framework's exception classes that the program can meet. They are thrown by value.
#pragma once

#include <stdexcept>

class CException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class CInvalidArgException : public CException {
public:
    CInvalidArgException() : CException("invalid argument") {}
};

[[noreturn]] inline void AfxThrowInvalidArgException() { throw CInvalidArgException(); }
