# Downloads from files.example, a hoster without waiting times.
# It never asks for a captcha: links go straight to the download.

__name__ = "ExampleHoster"
__type__ = "hoster"
__pattern__ = r"https?://(www\.)?files\.example/get/\w+"
__version__ = "0.1"
__description__ = """Hoster of files.example"""


class ExampleHoster(object):
    def process(self, pyfile):
        pyfile.download(pyfile.url)
