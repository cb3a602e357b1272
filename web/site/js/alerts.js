// The Alert section's page scripts.

// The policy matrix: shows the profile chosen in its select.
function radiosubmit() {
  var select = document.powersearch.SVRFNBR;
  window.location = "alertConfig.asp?TOP4=YES&SVRFNBR=" +
      encodeURIComponent(select.options[select.selectedIndex].value);
  return true;
}

// Whether a text is empty or only blanks.
function IsBlank(text) {
  return text.replace(/^\s+|\s+$/g, "") == "";
}

// Asks before a delete link is followed.
function warn() {
  return confirm("Do you really want to delete this recipient?");
}

// The recipient form: a name, and an e-mail address of the form name@host when one is
// given.
function isValidEmail() {
  var form = document.editEmailUsr;
  if (IsBlank(form.ARNAME.value)) {
    alert("Please enter the recipient's name.");
    form.ARNAME.focus();
    return false;
  }
  if (form.ARNAME.value.indexOf(",") >= 0) {
    alert("A recipient name cannot hold a comma.");
    form.ARNAME.focus();
    return false;
  }
  var email = form.AREMAIL.value.replace(/^\s+|\s+$/g, "");
  if (email != "" && !/^[^@\s]+@[^@\s]+$/.test(email)) {
    alert("Please enter a valid e-mail address.");
    form.AREMAIL.focus();
    return false;
  }
  return true;
}
