// Message records through the Fortran run-time library's list-directed output.
#include "estimator/messages.h"

#include <cstdlib>
#include <cstring>

#include "smoother/f2cglue.h"

namespace {

ftnint kTypeCharacter = 9;
ftnint kTypeInteger = 3;
ftnint kOneItem = 1;

void begin_record() {
  cilist unit6 = {0, 6, 0, nullptr, 0};
  s_wsle(&unit6);
}

void put_text(const char* text) {
  // The library reads exactly len characters and writes none back.
  do_lio(&kTypeCharacter, &kOneItem, const_cast<char*>(text),
         static_cast<ftnlen>(std::strlen(text)));
}

}  // namespace

void gm_message(const char* text) {
  begin_record();
  put_text(text);
  e_wsle();
}

void gm_message_int(const char* text, int value) {
  begin_record();
  put_text(text);
  integer item = value;
  do_lio(&kTypeInteger, &kOneItem, reinterpret_cast<char*>(&item),
         static_cast<ftnlen>(sizeof item));
  e_wsle();
}

void gm_stop() {
  char empty[1] = {'\0'};
  s_stop(empty, 0);
  std::exit(0);  // not reached: the library's stop ends the process
}
