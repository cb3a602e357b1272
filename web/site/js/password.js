// The password page's check before its form is sent: a new password, given twice alike.
function IsValid() {
  var form = document.forms["changepassword"];
  if (form.newpassword.value === "") {
    alert("Enter the new password.");
    form.newpassword.focus();
    return false;
  }
  if (form.newpassword.value !== form.confirmpassword.value) {
    alert("The new password and its repetition differ.");
    form.confirmpassword.focus();
    return false;
  }
  return true;
}
