# The engine's own test host: the link waits until a person solves a picture
# puzzle, then the file comes from the test host.

__name__ = "CaptchaTestHoster"
__type__ = "hoster"
__pattern__ = r"https?://(localhost|127\.0\.0\.1|\[::1\])(:\d+)?/_test/captcha/.+"
__version__ = "0.1"
__description__ = """Test hoster that asks for a captcha before each download"""

CAPTCHA_TIMEOUT = 120


class CaptchaTestHoster(object):
    def process(self, pyfile):
        answer = self.decrypt_captcha(pyfile, timeout=CAPTCHA_TIMEOUT)
        if not answer:
            self.fail("captcha timeout")
        pyfile.download(pyfile.url)
